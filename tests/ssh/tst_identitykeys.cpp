#include "identitykeymanager.h"
#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

const QByteArray privateKey = "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaA==\n"
                              "-----END OPENSSH PRIVATE KEY-----\n";
const QByteArray publicKey = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIE5vdA== me@host\n";

void write(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QStringList fileNames(const QStringList &paths)
{
    QStringList names;
    for (const QString &path : paths)
        names.append(QFileInfo(path).fileName());
    return names;
}

} // namespace

class IdentityKeysTest : public QObject
{
    Q_OBJECT

    QString m_dir;
    int m_count = 0;

private Q_SLOTS:
    void init() { m_dir = QDir::tempPath() + u"/keys-%1/.ssh"_s.arg(++m_count); }

    void theDefaultDirectoryIsTheRealHomes()
    {
        QCOMPARE(IdentityKeyManager::defaultDirectory(), QDir::homePath() + u"/.ssh"_s);
    }

    void listsSmallReadableFilesOnly()
    {
        write(m_dir + u"/id_ed25519"_s, privateKey);
        write(m_dir + u"/id_ed25519.pub"_s, publicKey);
        for (const QString &name : {u"config"_s, u"known_hosts"_s, u".DS_Store"_s, u"rc"_s})
            write(m_dir + u'/' + name, "x");
        write(m_dir + u"/exact"_s, QByteArray(131072, 'a'));
        write(m_dir + u"/too-big"_s, QByteArray(131073, 'a'));
        write(m_dir + u"/sub/inner"_s, privateKey);
        IdentityKeyManager manager(m_dir);
        QCOMPARE(fileNames(manager.identities()),
                 (QStringList{u"exact"_s, u"id_ed25519"_s, u"id_ed25519.pub"_s}));
    }

    // What a profile may name as its key or certificate, out of everything that is listed.
    void sortsOutPrivateKeysAndCertificates()
    {
        write(m_dir + u"/id_ed25519"_s, privateKey);
        write(m_dir + u"/id_ed25519.pub"_s, publicKey);
        write(m_dir + u"/id_ed25519-cert.pub"_s, "ssh-ed25519-cert-v01@openssh.com AAAA me\n");
        write(m_dir + u"/legacy.pem"_s, "-----BEGIN RSA PRIVATE KEY-----\nMIIE\n");
        write(m_dir + u"/work.ppk"_s, "PuTTY-User-Key-File-3: ssh-ed25519\n");
        write(m_dir + u"/known_hosts.old"_s, "|1|abc= ssh-ed25519 AAAA\n");
        write(m_dir + u"/notes"_s, "-----BEGIN nothing-----\n");
        IdentityKeyManager manager(m_dir);
        QCOMPARE(manager.identities().size(), 7);
        QCOMPARE(fileNames(manager.privateKeys()),
                 (QStringList{u"id_ed25519"_s, u"legacy.pem"_s, u"work.ppk"_s}));
        QCOMPARE(fileNames(manager.certificates()), QStringList{u"id_ed25519-cert.pub"_s});
    }

    void createsAMissingDirectoryAndFollowsChanges()
    {
        IdentityKeyManager manager(m_dir);
        QVERIFY(QFileInfo(m_dir).isDir());
        QCOMPARE(QFileInfo(m_dir).permissions() & 0x0077, 0);
        QSignalSpy changed(&manager, &IdentityKeyManager::identitiesChanged);
        write(m_dir + u"/id_new"_s, privateKey);
        QTRY_COMPARE_WITH_TIMEOUT(fileNames(manager.identities()), QStringList{u"id_new"_s}, 10000);
        QFile::remove(m_dir + u"/id_new"_s);
        QTRY_VERIFY_WITH_TIMEOUT(manager.identities().isEmpty(), 10000);
        QVERIFY(changed.count() >= 2);
    }

    void aFolderThatGoesAwayEmptiesTheListAndIsReported()
    {
        write(m_dir + u"/id_ed25519"_s, privateKey);
        IdentityKeyManager manager(m_dir);
        QCOMPARE(manager.identities().size(), 1);
        QSignalSpy failed(&manager, &IdentityKeyManager::refreshFailed);
        QVERIFY(QDir(m_dir).removeRecursively());
        QVERIFY(failed.wait(10000));
        QVERIFY(failed.first().first().toString().contains(m_dir));
        QVERIFY(manager.identities().isEmpty());
        QVERIFY(manager.privateKeys().isEmpty());
    }

    void importChecksEachFile()
    {
        const QString outside = QDir::tempPath() + u"/import-%1"_s.arg(m_count);
        write(outside + u"/id_good"_s, privateKey);
        write(outside + u"/id_good.pub"_s, publicKey);
        write(outside + u"/notes.txt"_s, "remember the milk\n");
        write(outside + u"/huge"_s, QByteArray(200000, 'a'));
        write(outside + u"/config"_s, publicKey);
        IdentityKeyManager manager(m_dir);
        const QStringList errors = manager.importFiles(
            {outside + u"/id_good"_s, outside + u"/id_good.pub"_s, outside + u"/notes.txt"_s,
             outside + u"/huge"_s, outside + u"/missing"_s, outside + u"/config"_s, outside});
        QCOMPARE(errors.size(), 5);
        for (const QString &error : errors)
            QVERIFY2(error.startsWith(u"Invalid identity:"_s), qPrintable(error));
        QVERIFY(errors[0].contains(u"notes.txt"_s) && errors[0].contains(u"not a key"_s));
        QVERIFY(errors[1].contains(u"128 KiB"_s));
        QCOMPARE(fileNames(manager.identities()), (QStringList{u"id_good"_s, u"id_good.pub"_s}));
        QCOMPARE(QFileInfo(m_dir + u"/id_good"_s).permissions() & 0x0077, 0);

        const QStringList again = manager.importFiles({outside + u"/id_good"_s});
        QCOMPARE(again.size(), 1);
        QVERIFY(again[0].contains(u"already exists"_s));

        QVERIFY(manager.deleteIdentities({m_dir + u"/id_good"_s}).isEmpty());
        QCOMPARE(fileNames(manager.identities()), QStringList{u"id_good.pub"_s});
        QCOMPARE(manager.deleteIdentities({m_dir + u"/id_good"_s}).size(), 1);
    }
};

VELL_TEST_MAIN(IdentityKeysTest)
#include "tst_identitykeys.moc"
