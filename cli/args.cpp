/*
 * Sorts the words of a command line into options, operands and a help flag in one left-to-right
 * pass, checking each option against the caller's list and stopping at the first usage error.
 */
#include "cli/args.h"

namespace kwillo::cli {

ParsedArgs parse_args(const QStringList& words, const std::vector<OptionDef>& known) {
  Args args;
  bool options_ended = false;
  for (qsizetype i = 0; i < words.size(); ++i) {
    const QString& word = words.at(i);
    if (options_ended || word == QLatin1String("-") || !word.startsWith(QLatin1Char('-'))) {
      args.operands.append(word);
      continue;
    }
    if (word == QLatin1String("--")) {
      options_ended = true;
      continue;
    }
    if (word == QLatin1String("-h") || word == QLatin1String("--help")) {
      args.help = true;
      continue;
    }
    const qsizetype eq = word.indexOf(QLatin1Char('='));
    const QString name = eq < 0 ? word : word.left(eq);
    const OptionDef* def = nullptr;
    for (const OptionDef& s : known) {
      if (s.name == name) def = &s;
    }
    if (!def) return {std::nullopt, QStringLiteral("未知选项：%1").arg(name)};
    if (!def->takes_value) {
      if (eq >= 0) return {std::nullopt, QStringLiteral("选项 %1 不带值").arg(name)};
      args.options[name] = QString();
      continue;
    }
    if (eq >= 0) {
      args.options[name] = word.mid(eq + 1);
    } else if (i + 1 < words.size()) {
      // The next word is the value whatever it looks like, so "--tag --pin" sets --tag to "--pin".
      // An option given twice keeps its last value.
      args.options[name] = words.at(++i);
    } else {
      return {std::nullopt, QStringLiteral("选项 %1 缺少值").arg(name)};
    }
  }
  return {std::move(args), {}};
}

}  // namespace kwillo::cli
