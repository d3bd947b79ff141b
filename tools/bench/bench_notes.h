#pragma once

// The notes every store and export benchmark works on: ~700 bytes of mixed
// Chinese and Latin text each, different for every note; every hundredth
// holds kBenchQuery, every fiftieth is pinned, four tags in turn.

#include <QString>
#include <QStringList>

namespace kwillo::bench {

inline const QString kBenchQuery = QStringLiteral("季度复盘");

inline QString note_body(int i) {
  static const char16_t* const words[] = {u"今天",   u"会议",      u"记录", u"meeting",  u"notes",
                                          u"待办",   u"follow up", u"项目", u"进度",     u"design",
                                          u"review", u"想法",      u"读书", u"笔记",     u"shopping",
                                          u"list",   u"周末",      u"计划", u"deadline", u"客户"};
  quint32 x = quint32(i) * 2654435761u + 12345u;
  QString body;
  if (i % 100 == 0) body += kBenchQuery + u' ';
  qsizetype bytes = body.toUtf8().size();
  while (bytes < 700) {
    x = x * 1664525u + 1013904223u;
    const QString word = QString::fromUtf16(words[(x >> 16) % (sizeof words / sizeof *words)]);
    const QChar gap = (x & 0x100) ? u'，' : u' ';
    body += word;
    body += gap;
    bytes += word.toUtf8().size() + (gap == u' ' ? 1 : 3);
  }
  return body;
}

inline const QStringList kBenchTags = {QStringLiteral("工作"), QStringLiteral("想法"), QStringLiteral("待办"),
                                       QStringLiteral("随手")};

inline qint64 note_time(int i) { return 1'700'000'000'000 + qint64(i) * 60'000; }

}  // namespace kwillo::bench
