// The kwillo-sync program itself: its options, its commands, and that it
// serves, stops on SIGTERM and keeps its database in the data folder.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

namespace {

// An unset variable gives an empty path; the process then fails to start and run gives code -1.
QString program() { return QString::fromLocal8Bit(qgetenv("KWILLO_SYNC_BINARY")); }

// A code of -1 means that the program did not start, or was killed after 60 s, so it cannot be
// mistaken for an expected exit code.
struct Outcome {
  int code = -1;
  QString out, err;
};

Outcome run(const QStringList& args, const QByteArray& input = {}) {
  QProcess p;
  p.start(program(), args);
  if (!p.waitForStarted(10000)) return {};
  p.write(input);
  // Ends the program's standard input once the data is written; a command that reads to the end of
  // its input would otherwise wait until the time-out.
  p.closeWriteChannel();
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
    return {};
  }
  return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
          QString::fromUtf8(p.readAllStandardError())};
}

void write_config(const QString& path, const QByteArray& json) {
  // An ASSERT in a helper returns from the helper only. The file is written out and closed when f
  // goes out of scope, before the caller starts the program.
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(json);
}

// Starts the service and gives its port, read from its first line.
class Served {
 public:
  explicit Served(const QStringList& args) {
    p.start(program(), args);
    p.waitForStarted(10000);
    const QRegularExpression listening(QStringLiteral("listening on https?://127\\.0\\.0\\.1:(\\d+)"));
    QString seen;
    // At most 200 waits of 100 ms, about 20 s, and fewer if the program exits. Output can come in
    // pieces, so the pattern is matched against all that was read so far.
    for (int i = 0; i < 200 && p.state() == QProcess::Running; ++i) {
      p.waitForReadyRead(100);
      seen += QString::fromUtf8(p.readAllStandardOutput());
      const auto m = listening.match(seen);
      if (m.hasMatch()) {
        port = m.captured(1).toInt();
        return;
      }
    }
    // Reached when no address was announced: port stays 0 and error holds the program's own
    // reason.
    error = QString::fromUtf8(p.readAllStandardError());
  }
  // Covers tests that end early on a failed ASSERT, before terminate is called.
  ~Served() {
    if (p.state() != QProcess::NotRunning) {
      p.kill();
      p.waitForFinished();
    }
  }
  // SIGTERM; true when it ended with status 0 in time.
  bool terminate() {
    ::kill(pid_t(p.processId()), SIGTERM);
    // Qt reports a process ended by a signal as CrashExit, so the program has to catch SIGTERM and
    // exit with 0 itself.
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }
  QProcess p;
  int port = 0;
  QString error;
};

TEST(SyncBinary, HelpAndBadArguments) {
  const Outcome help = run({QStringLiteral("--help")});
  EXPECT_EQ(help.code, 0);
  EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: kwillo-sync"))) << help.out.toStdString();
  EXPECT_TRUE(help.out.contains(QStringLiteral("user add NAME")));
  // Wrong use of the command line ends with 2; a configuration that is refused, as in the cases
  // below, ends with 1.
  EXPECT_EQ(run({QStringLiteral("--frobnicate")}).code, 2);
  EXPECT_EQ(run({QStringLiteral("serve"), QStringLiteral("now")}).code, 2);
  EXPECT_EQ(run({QStringLiteral("--config")}).code, 2);

  QTemporaryDir dir;
  struct Case {
    QByteArray json;
    const char* message;
  };
  const std::vector<Case> cases = {
      {R"({"prot": 1})", "unknown member \"prot\""},
      {R"({"port": "80"})", "port"},
      {R"({"listen": "0.0.0.0"})", "127.0.0.1 only"},
      {R"({"tls_cert": "/x.pem"})", "tls_key"},
      {R"({"time_zone": "Mars/Olympus"})", "time_zone"},
      {R"({"registration": "turnstile"})", "turnstile_secret"},
      {R"({"database": "postgres"})", "connection string"},
      {R"({"tls_cert": "/missing/cert.pem", "tls_key": "/missing/key.pem", "port": 0})",
       "cannot use the TLS certificate"},
      {R"([1])", "not a JSON object"},
  };
  for (const Case& c : cases) {
    const QString cfg = dir.filePath(QStringLiteral("c.json"));
    write_config(cfg, c.json);
    const Outcome o = run({QStringLiteral("--config"), cfg, QStringLiteral("--data-dir"), dir.path()});
    EXPECT_EQ(o.code, 1) << c.json.toStdString();
    EXPECT_TRUE(o.err.contains(QString::fromUtf8(c.message))) << o.err.toStdString();
  }
}

TEST(SyncBinary, ServesFromItsDataFolderAndStopsOnSigterm) {
  QTemporaryDir dir;
  const QString cfg = dir.filePath(QStringLiteral("c.json"));
  // Port 0 lets the system choose a free port, which Served reads from the output. The low Argon2
  // limits keep password hashing quick.
  write_config(cfg,
               R"({"port": 0, "registration": "closed", "argon2_opslimit": 1, "argon2_memlimit": 8192})");
  // Not created here: the program has to make the folder itself.
  const QString data = dir.filePath(QStringLiteral("data"));

  // Closed registration: accounts come from the command line; the password
  // is one line of standard input when that is no terminal.
  const Outcome add = run({QStringLiteral("--config"), cfg, QStringLiteral("--data-dir"), data,
                           QStringLiteral("user"), QStringLiteral("add"), QStringLiteral(" ivy ")},
                          "s3cret pass\n");
  // The name was given with spaces around it. The second add of ivy is refused and the login below
  // uses ivy, so the name is stored trimmed; the line end is likewise no part of the password.
  ASSERT_EQ(add.code, 0) << add.err.toStdString();
  EXPECT_EQ(run({QStringLiteral("--config"), cfg, QStringLiteral("--data-dir"), data, QStringLiteral("user"),
                 QStringLiteral("add"), QStringLiteral("ivy")},
                "other\n")
                .code,
            1)
      << "taken";
  EXPECT_TRUE(QFile::exists(data + QStringLiteral("/kwillo-sync.db")));

  Served s({QStringLiteral("--config"), cfg, QStringLiteral("--data-dir"), data});
  ASSERT_GT(s.port, 0) << s.error.toStdString();
  httplib::Client c("127.0.0.1", s.port);
  const auto login =
      c.Post("/api/auth/login", R"({"username":"ivy","password":"s3cret pass"})", "application/json");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 200) << login->body;
  const auto reg = c.Post("/api/auth/register", R"({"username":"jo","password":"x"})", "application/json");
  ASSERT_TRUE(reg);
  EXPECT_EQ(reg->status, 403);
  EXPECT_TRUE(nlohmann::json::parse(reg->body, nullptr, false).is_object());
  EXPECT_TRUE(s.terminate());
}

// --data-dir alone: the defaults serve on 127.0.0.1:8787 with SQLite there.
TEST(SyncBinary, DataDirAloneServes) {
  QTemporaryDir dir;
  {
    // The port is fixed in this test, so another program on it must not cause a failure. This
    // probe finds one that answers HTTP; the check after the start finds a port that is held but
    // silent.
    httplib::Client probe("127.0.0.1", 8787);
    probe.set_connection_timeout(1);
    if (probe.Get("/")) GTEST_SKIP() << "port 8787 is taken on this machine";
  }
  Served s({QStringLiteral("--data-dir"), dir.path()});
  if (s.port == 0 && s.error.contains(QStringLiteral("cannot listen"))) GTEST_SKIP() << "port 8787 is taken";
  ASSERT_EQ(s.port, 8787) << s.error.toStdString();
  httplib::Client c("127.0.0.1", 8787);
  const auto r = c.Get("/api/sync/count");
  ASSERT_TRUE(r);
  // No token is sent, so 401 shows that the API is up and asks for a session.
  EXPECT_EQ(r->status, 401);
  EXPECT_TRUE(s.terminate());
  EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("kwillo-sync.db"))));
}

}  // namespace
