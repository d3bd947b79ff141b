#pragma once

// Hand-made HTTP/1.1 exchanges over a plain socket, for servers whose answers
// to malformed requests matter.

#include <QByteArray>
#include <QHostAddress>
#include <QTcpSocket>
#include <QUrl>
#include <string>
#include <utility>
#include <vector>

namespace kwillo::test {

struct RawReply {
  bool connected = false;
  int status = 0;  // 0: the connection ended without a status line
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first value of a header (names compare case-insensitively), or "".
  std::string header(const std::string& name) const {
    const QByteArray wanted = QByteArray::fromStdString(name).toLower();
    for (const auto& [n, v] : headers) {
      if (QByteArray::fromStdString(n).toLower() == wanted) return v;
    }
    return {};
  }
};

// Sends request as it is and reads until the server closes the connection.
inline RawReply raw_exchange(int port, const std::string& request) {
  RawReply reply;
  QTcpSocket socket;
  socket.connectToHost(QHostAddress(QHostAddress::LocalHost), quint16(port));
  if (!socket.waitForConnected(5000)) return reply;
  reply.connected = true;
  socket.write(request.data(), qint64(request.size()));
  socket.waitForBytesWritten(5000);
  QByteArray all;
  while (socket.waitForReadyRead(5000)) all += socket.readAll();
  all += socket.readAll();

  const qsizetype head_end = all.indexOf("\r\n\r\n");
  if (!all.startsWith("HTTP/1.") || head_end < 0) return reply;
  const QList<QByteArray> lines = all.left(head_end).split('\n');
  reply.status = lines[0].split(' ').value(1).toInt();
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].trimmed();
    const qsizetype colon = line.indexOf(':');
    if (colon > 0)
      reply.headers.emplace_back(line.left(colon).trimmed().toStdString(),
                                 line.mid(colon + 1).trimmed().toStdString());
  }
  reply.body = all.mid(head_end + 4).toStdString();
  return reply;
}

// Posts text to the verification server at url ("http://127.0.0.1:{port}/")
// as its own page does. For tests that install a browser opener
// (set_browser_opener) which answers at once; any thread.
inline RawReply post_token(const QString& url, const std::string& text) {
  const int port = QUrl(url).port();
  const std::string host = "127.0.0.1:" + std::to_string(port);
  return raw_exchange(port, "POST / HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
                                "\r\nContent-Type: text/plain;charset=UTF-8\r\nContent-Length: " +
                                std::to_string(text.size()) + "\r\n\r\n" + text);
}

// Whether anything accepts connections on the port.
inline bool port_open(int port) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress(QHostAddress::LocalHost), quint16(port));
  return socket.waitForConnected(2000);
}

}  // namespace kwillo::test
