#pragma once

// Where an export writes its bytes, piece by piece, so a large export never
// holds its whole text (or a second form of it) at once.

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

namespace kwillo {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void write(QByteArrayView bytes) = 0;
};

// Collects everything in memory (the functions that return bytes).
class ByteArraySink : public ByteSink {
 public:
  void write(QByteArrayView bytes) override { bytes_.append(bytes); }
  QByteArray take() { return std::move(bytes_); }

 private:
  QByteArray bytes_;
};

// The UTF-8 of text appended to out exactly as QString::toUtf8 writes it (a
// lone surrogate becomes "?"), with every LF written as line_break.
void append_utf8(QByteArray& out, QStringView text, QByteArrayView line_break = "\n");

// Gathers small pieces into blocks of about a megabyte for the sink behind it.
class BlockWriter {
 public:
  explicit BlockWriter(ByteSink& out) : out_(out) { buffer_.reserve(kBlock + 4096); }
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  // The buffer to append to; call done() after each piece.
  QByteArray& buffer() { return buffer_; }
  void done() {
    if (buffer_.size() >= kBlock) flush();
  }
  void flush() {
    if (!buffer_.isEmpty()) out_.write(buffer_);
    buffer_.resize(0);
  }

 private:
  static constexpr qsizetype kBlock = 1 << 20;
  ByteSink& out_;
  QByteArray buffer_;
};

}  // namespace kwillo
