#pragma once

// Hand-made HTTP/1.1 exchanges over a plain socket, for servers whose answers
// to malformed requests matter.

#include <QByteArray>
#include <QHostAddress>
#include <QTcpSocket>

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
      reply.headers.emplace_back(line.left(colon).trimmed().toStdString(), line.mid(colon + 1).trimmed().toStdString());
  }
  reply.body = all.mid(head_end + 4).toStdString();
  return reply;
}

// Whether anything accepts connections on the port.
inline bool port_open(int port) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress(QHostAddress::LocalHost), quint16(port));
  return socket.waitForConnected(2000);
}

}  // namespace kwillo::test
