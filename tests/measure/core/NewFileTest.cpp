// The writing of a new report file: never over a file that is there, and
// nothing left behind when a write fails. Needs neither a display nor a
// sound server.
#include "measure/core/NewFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

QByteArray Contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

TEST(NewFileTest, WritesOnlyANewFile)
{
    struct Case {
        const char *what;
        const char *name;     // within the scratch folder
        const char *existing; // contents already there, or null
        bool written;
    };
    const Case cases[] = {
        {"a new file", "report.csv", nullptr, true},
        {"a file that is there", "report.csv", "old contents", false},
        {"a file in a missing folder", "missing/report.csv", nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        if (c.existing) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.existing);
        }
        QString why;
        EXPECT_EQ(hg::WriteNewFile(path, QByteArray("new;contents\n"), why), c.written);
        if (c.written) {
            EXPECT_EQ(Contents(path), QByteArray("new;contents\n"));
            EXPECT_TRUE(why.isEmpty()) << why.toStdString();
        } else {
            EXPECT_FALSE(why.isEmpty());
            if (c.existing) {
                EXPECT_EQ(Contents(path), QByteArray(c.existing)) << "an existing file is never replaced";
            } else {
                EXPECT_FALSE(QFile::exists(path));
            }
        }
    }
}

TEST(NewFileTest, AFileThatCannotBeWrittenWholeIsRemoved)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("report.png"));
    // Files of this process may hold 100 bytes: the write of 1000 fails
    // part-way (EFBIG instead of the signal).
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString why;
    const bool written = hg::WriteNewFile(path, QByteArray(1000, 'x'), why);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_FALSE(why.isEmpty());
    EXPECT_FALSE(QFile::exists(path)) << "a part-written report is left behind";
}

} // namespace
