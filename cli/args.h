#pragma once

#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>

namespace kwillo::cli {

struct OptionDef {
  QString name;  // "--tag"
  bool takes_value = false;
};

// Options and operands of one command line. "--" ends the options, "-" is an
// operand, "--name=value" and "--name value" are the same.
struct Args {
  std::map<QString, QString> options;
  QStringList operands;
  bool help = false;

  bool has(const QString& name) const { return options.count(name) != 0; }
  QString value(const QString& name) const {
    const auto it = options.find(name);
    return it == options.end() ? QString() : it->second;
  }
};

struct ParsedArgs {
  std::optional<Args> args;
  QString error;  // the usage error when args is empty
};

// "-h" and "--help" are known to every command.
ParsedArgs parse_args(const QStringList& words, const std::vector<OptionDef>& known);

}  // namespace kwillo::cli
