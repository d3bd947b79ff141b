#pragma once

#include <QString>
#include <string>

namespace kwillo::test {

// A fresh self-signed certificate for 127.0.0.1 and localhost, valid for a
// day, written into dir as cert.pem and key.pem. Throws std::runtime_error.
struct TestCertificate {
  std::string cert_file;
  std::string key_file;
};
TestCertificate write_test_certificate(const QString& dir);

}  // namespace kwillo::test
