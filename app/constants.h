#pragma once

#include <array>

#include <QString>
#include <QStringList>

namespace kwillo {

inline const QString APP_NAME = QStringLiteral("Kwillo");
inline const QString APP_VERSION = QStringLiteral("3.17");

inline const QString PRIMARY = QStringLiteral("#0D9488");
inline const QString PRIMARY_HOVER = QStringLiteral("#0F766E");
inline const QString DANGER = QStringLiteral("#DC2626");
inline const QString DANGER_HOVER = QStringLiteral("#B91C1C");

inline constexpr std::array<const char*, 10> TAG_PALETTE = {
    "#0D9488", "#7C3AED", "#2563EB", "#D97706", "#DB2777",
    "#059669", "#DC2626", "#0891B2", "#65A30D", "#9333EA"};

// The four built-in tags; "随手" is the fallback tag everywhere.
inline const QStringList DEFAULT_TAGS = {QStringLiteral("工作"), QStringLiteral("想法"),
                                         QStringLiteral("待办"), QStringLiteral("随手")};
inline const QString FALLBACK_TAG = QStringLiteral("随手");
// Pseudo-tag of the list filter: every tag.
inline const QString ALL_TAGS = QStringLiteral("全部");

}  // namespace kwillo
