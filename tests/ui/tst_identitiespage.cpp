#include "dialogscript.h"
#include "identitiessettingspage.h"
#include "identitykeymanager.h"
#include "identitylistmodel.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTreeView>

using namespace Qt::StringLiterals;

namespace {

constexpr int timeoutMs = 10000;

const QByteArray privateKey = "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaA==\n"
                              "-----END OPENSSH PRIVATE KEY-----\n";
const QByteArray publicKey = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIE5vdA== me@host\n";

QString sshFolder()
{
    return QDir::homePath() + u"/.ssh"_s;
}

void write(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QStringList listed(const QTreeView *list)
{
    QStringList names;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        names.append(list->model()->index(row, IdentityListModel::nameColumn).data().toString());
    return names;
}

QMessageBox *shownBox(const QString &name)
{
    return qobject_cast<QMessageBox *>(DialogScript::shown(name));
}

} // namespace

// The identities page over a home of its own: what the folder holds, import through the
// chooser, deletion after the question, and changes made by others.
class IdentitiesPageTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<IdentityKeyManager> m_manager;
    std::unique_ptr<IdentitiesSettingsPage> m_page;
    std::unique_ptr<QAbstractItemModelTester> m_tester;

    void open()
    {
        m_manager = std::make_unique<IdentityKeyManager>();
        m_page = std::make_unique<IdentitiesSettingsPage>(*m_manager);
        m_tester = std::make_unique<QAbstractItemModelTester>(
            m_page->list()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        m_page->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_page.get()));
        m_page->list()->setFocus();
    }

    void select(const QStringList &names)
    {
        QTreeView *list = m_page->list();
        list->clearSelection();
        for (const QString &name : names) {
            const int row = int(listed(list).indexOf(name));
            QVERIFY2(row >= 0, qPrintable(name));
            list->selectionModel()->select(list->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    // Picks the file in the chooser as a person would: its folder, its name, Open.
    void importThroughChooser(const QString &path)
    {
        m_page->findChild<QAction *>(u"importIdentities"_s)->trigger();
        auto *chooser = qobject_cast<QFileDialog *>(DialogScript::shown(u"importIdentityKeys"_s));
        QVERIFY(chooser);
        QCOMPARE(chooser->windowTitle(), u"Import Identity Keys"_s);
        QCOMPARE(chooser->fileMode(), QFileDialog::ExistingFiles);
        DialogScript::typeInChooser(chooser, path);
        QTest::keyClick(chooser->findChild<QLineEdit *>(u"fileNameEdit"_s), Qt::Key_Return);
    }

private Q_SLOTS:
    void init()
    {
        QDir(sshFolder()).removeRecursively();
        write(sshFolder() + u"/id_ed25519"_s, privateKey);
        write(sshFolder() + u"/id_ed25519.pub"_s, publicKey);
        write(sshFolder() + u"/id_ed25519-cert.pub"_s, publicKey);
        for (const QString &name : {u"config"_s, u"known_hosts"_s, u".hidden"_s})
            write(sshFolder() + u'/' + name, publicKey);
        write(sshFolder() + u"/old/id_rsa"_s, privateKey);
    }

    void cleanup()
    {
        m_tester.reset();
        m_page.reset();
        m_manager.reset();
    }

    void listsWhatProfilesCanNameAndFollowsTheFolder()
    {
        open();
        QCOMPARE(listed(m_page->list()),
                 (QStringList{u"id_ed25519"_s, u"id_ed25519-cert.pub"_s, u"id_ed25519.pub"_s}));
        QAbstractItemModel *model = m_page->list()->model();
        QCOMPARE(model->index(0, IdentityListModel::kindColumn).data().toString(),
                 u"Private key"_s);
        QCOMPARE(model->index(1, IdentityListModel::kindColumn).data().toString(),
                 u"Certificate"_s);
        QCOMPARE(model->index(2, IdentityListModel::kindColumn).data().toString(), u"Public key"_s);

        // Someone else's new key appears; what was selected stays selected.
        select({u"id_ed25519.pub"_s});
        write(sshFolder() + u"/deploy"_s, privateKey);
        QTRY_COMPARE_WITH_TIMEOUT(listed(m_page->list()).size(), 4, timeoutMs);
        QCOMPARE(listed(m_page->list()).at(0), u"deploy"_s);
        QCOMPARE(m_page->selectedIdentities(), QStringList{sshFolder() + u"/id_ed25519.pub"_s});
        QFile::remove(sshFolder() + u"/id_ed25519.pub"_s);
        QTRY_COMPARE_WITH_TIMEOUT(listed(m_page->list()).size(), 3, timeoutMs);
        QVERIFY(m_page->selectedIdentities().isEmpty());
        QVERIFY(!m_page->findChild<QAction *>(u"deleteIdentities"_s)->isEnabled());
    }

    void importsAKeyThroughTheChooserReadableByTheUserAlone()
    {
        open();
        const QString outside = QDir::homePath() + u"/Downloads/id_work"_s;
        write(outside, privateKey);
        QFile::setPermissions(outside, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        importThroughChooser(outside);
        QTRY_VERIFY_WITH_TIMEOUT(listed(m_page->list()).contains(u"id_work"_s), timeoutMs);
        const QString imported = sshFolder() + u"/id_work"_s;
        QCOMPARE(QFileInfo(imported).permissions() & 0x0077, 0);
        QFile copy(imported);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), privateKey);
        QVERIFY(!DialogScript::shown(u"identityImportError"_s));
    }

    void aFileThatIsNoIdentityIsNamedInAnAlert_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not a key")
            << u"notes.txt"_s << QByteArray("remember the milk\n") << u"not a key"_s;
        QTest::newRow("too big") << u"huge"_s << QByteArray(131073, 'a') << u"128 KiB"_s;
        QTest::newRow("already here") << u"id_ed25519"_s << privateKey << u"already exists"_s;
    }
    void aFileThatIsNoIdentityIsNamedInAnAlert()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        open();
        const QStringList before = listed(m_page->list());
        const QString outside = QDir::homePath() + u"/Downloads/"_s + name;
        write(outside, content);
        importThroughChooser(outside);
        QTRY_VERIFY_WITH_TIMEOUT(shownBox(u"identityImportError"_s), timeoutMs);
        QMessageBox *alert = shownBox(u"identityImportError"_s);
        QCOMPARE(alert->windowTitle(), u"Import Identity Keys"_s);
        QVERIFY2(alert->text().startsWith(u"Invalid identity:"_s), qPrintable(alert->text()));
        QVERIFY(alert->text().contains(name));
        QVERIFY2(alert->text().contains(reason), qPrintable(alert->text()));
        QTest::keyClick(alert, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!shownBox(u"identityImportError"_s), timeoutMs);
        QCOMPARE(listed(m_page->list()), before);
        QFile kept(sshFolder() + u"/id_ed25519"_s);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), privateKey);
    }

    void deletesTheSelectedFilesOnlyAfterTheQuestion()
    {
        open();
        select({u"id_ed25519"_s, u"id_ed25519.pub"_s});
        QTest::keyClick(m_page->list(), Qt::Key_Delete);
        QMessageBox *question = shownBox(u"confirmIdentityDeletion"_s);
        QVERIFY(question);
        QCOMPARE(question->text(),
                 u"Are you sure you want to delete the 2 selected identity(s)?"_s);
        QCOMPARE(question->informativeText(),
                 u"2 identity(s) will be deleted immediately. You cannot undo this action."_s);
        QTest::keyClick(question, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!shownBox(u"confirmIdentityDeletion"_s), timeoutMs);
        QVERIFY(QFileInfo::exists(sshFolder() + u"/id_ed25519"_s));

        QTest::keyClick(m_page->list(), Qt::Key_Delete);
        question = shownBox(u"confirmIdentityDeletion"_s);
        QVERIFY(question);
        DialogScript::click(question, u"Delete"_s);
        QTRY_COMPARE_WITH_TIMEOUT(listed(m_page->list()), QStringList{u"id_ed25519-cert.pub"_s},
                                  timeoutMs);
        QVERIFY(!QFileInfo::exists(sshFolder() + u"/id_ed25519"_s));
        QVERIFY(!QFileInfo::exists(sshFolder() + u"/id_ed25519.pub"_s));
        QVERIFY(QFileInfo::exists(sshFolder() + u"/config"_s));
    }

    void aFolderThatGoesAwayIsReported()
    {
        open();
        QVERIFY(QDir(sshFolder()).removeRecursively());
        QTRY_VERIFY_WITH_TIMEOUT(shownBox(u"identityRefreshError"_s), timeoutMs);
        QMessageBox *alert = shownBox(u"identityRefreshError"_s);
        QCOMPARE(alert->windowTitle(), u"Identity Refresh Error"_s);
        QVERIFY(alert->text().contains(sshFolder()));
        QVERIFY(listed(m_page->list()).isEmpty());
    }
};

VELL_UI_TEST_MAIN(IdentitiesPageTest)
#include "tst_identitiespage.moc"
