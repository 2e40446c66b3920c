#include "advancedpage.h"
#include "connectionpage.h"
#include "editorsample.h"
#include "forwardingeditor.h"
#include "generalpage.h"
#include "identitykeymanager.h"
#include "objectcontext.h"
#include "optioncatalogueeditor.h"
#include "optioncataloguemodel.h"
#include "optionsevaluator.h"
#include "profile.h"
#include "profiledraft.h"
#include "profileeditor.h"
#include "profileeditors.h"
#include "settings.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTreeView>

using namespace Qt::StringLiterals;

namespace {

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QStringList optionNames(const OptionCatalogueModel &model)
{
    QStringList names;
    for (int group = 0; group < model.rowCount(); ++group) {
        const QModelIndex parent = model.index(group, 0);
        for (int row = 0; row < model.rowCount(parent); ++row)
            names.append(model.index(row, 0, parent).data().toString());
    }
    return names;
}

QStringList itemTexts(const QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items.append(combo->itemText(i));
    return items;
}

} // namespace

class EditorPagesTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<SampleStore> m_store;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<IdentityKeyManager> m_keys;
    std::unique_ptr<ProfileEditors> m_editors;

    ProfileEditor *sampleEditor()
    {
        Profile *profile = insertSampleProfile(m_store->main());
        return *m_editors->edit(*profile->uuid());
    }

private Q_SLOTS:
    void init()
    {
        m_store = std::make_unique<SampleStore>();
        m_settings = std::make_unique<Settings>(QDir::tempPath() + u"/settings.conf"_s);
        const QString keys = QDir::tempPath() + u"/keys"_s;
        QDir().mkpath(keys);
        writeFile(keys + u"/id_ed25519"_s, "-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbg==\n");
        writeFile(keys + u"/id_ed25519.pub"_s, "ssh-ed25519 AAAA me\n");
        writeFile(keys + u"/id_ed25519-cert.pub"_s, "ssh-ed25519-cert-v01@openssh.com AAAA me\n");
        for (const QString &name :
             {u"known_hosts"_s, u"known_hosts.old"_s, u"config"_s, u"authorized_keys"_s})
            writeFile(keys + u'/' + name, "not a key\n");
        m_keys = std::make_unique<IdentityKeyManager>(keys);
        ProfileEditorServices services;
        services.store = m_store->app.get();
        services.identities = m_keys.get();
        services.settings = m_settings.get();
        services.serviceProgram = QStringLiteral(VELLSSH_SERVICE);
        m_editors = std::make_unique<ProfileEditors>(services);
    }

    void cleanup()
    {
        m_editors.reset();
        m_keys.reset();
        m_settings.reset();
        m_store.reset();
    }

    void catalogueFiltersAndEditsOptions()
    {
        ProfileEditor *editor = sampleEditor();
        OptionCatalogueEditor *options = editor->advancedPage()->options();
        OptionCatalogueModel *model = options->model();
        QAbstractItemModelTester tester(model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);

        QTest::keyClicks(options->filterField(), u"  server   alive "_s);
        options->scopeChooser()->setCurrentIndex(
            options->scopeChooser()->findData(int(SearchScope::optionName)));
        QCOMPARE(optionNames(*model),
                 (QStringList{u"ServerAliveInterval"_s, u"ServerAliveCountMax"_s}));

        const QModelIndex interval = model->indexOf(u"ServerAliveInterval"_s);
        options->tree()->setCurrentIndex(interval);
        QVERIFY(!options->helpPane()->toPlainText().isEmpty());
        const QModelIndex value =
            model->indexOf(u"ServerAliveInterval"_s, OptionCatalogueModel::valueColumn);
        QCOMPARE(value.data().toString(), u"15"_s);
        QVERIFY(model->setData(value, u"30"_s));
        Profile *draft = editor->draft().profile();
        QCOMPARE(draft->optionsForReading().value(u"ServerAliveInterval"_s), u"30"_s);
        QTRY_VERIFY(editor->advancedPage()->command().contains(u"ServerAliveInterval=30"_s));

        options->tree()->setCurrentIndex(model->indexOf(u"ServerAliveCountMax"_s));
        options->removeAction()->trigger();
        QVERIFY(!draft->optionsForReading().contains(u"ServerAliveCountMax"_s));

        options->filterField()->clear();
        options->customizedChooser()->setCurrentIndex(1);
        QCOMPARE(optionNames(*model), (QStringList{u"ConnectTimeout"_s, u"ServerAliveInterval"_s,
                                                   u"ExitOnForwardFailure"_s}));
        options->scopeChooser()->setCurrentIndex(
            options->scopeChooser()->findData(int(SearchScope::quickHelp)));
        QTest::keyClicks(options->filterField(), u"seconds"_s);
        QVERIFY(!optionNames(*model).contains(u"ExitOnForwardFailure"_s));
    }

    void picksIdentityKeysFromTheFolder()
    {
        ProfileEditor *editor = sampleEditor();
        QComboBox *identity = editor->connectionPage()->identityPicker();
        QCOMPARE(itemTexts(identity), (QStringList{u"None"_s, u"id_ed25519"_s, u"Choose File…"_s}));
        QCOMPARE(itemTexts(editor->connectionPage()->certificatePicker()),
                 (QStringList{u"None"_s, u"id_ed25519-cert.pub"_s, u"Choose File…"_s}));
        QTest::keyClick(identity, Qt::Key_Down);
        QCOMPARE(editor->draft().profile()->privateKeyName(), u"id_ed25519"_s);
        QVERIFY(!editor->connectionPage()->identityFileField()->isEnabled());
        QTRY_VERIFY(editor->advancedPage()->command().contains(
            u"-i "_s + m_keys->identityKeysDirectory() + u"/id_ed25519"_s));

        // A file the profile names stays chosen, and says so only when it is gone.
        editor->draft().profile()->setPrivateKeyName(u"id_ed25519.pub"_s);
        editor->draft().profile()->setCertificateName(u"gone-cert.pub"_s);
        editor->connectionPage()->refresh();
        QCOMPARE(identity->currentText(), u"id_ed25519.pub"_s);
        QCOMPARE(editor->connectionPage()->certificatePicker()->currentText(),
                 u"gone-cert.pub (missing)"_s);
    }

    void showsWhatTheConfigurationGives()
    {
        const QString config = QDir::tempPath() + u"/ssh_config"_s;
        writeFile(config, "Host *\n  Compression yes\n  ForwardAgent yes\n  TCPKeepAlive no\n");
        QVERIFY(!m_settings->set(SettingKeys::userConfigFilePath, config));
        ProfileEditor *editor = *m_editors->create();
        ConnectionPage *connection = editor->connectionPage();
        QTRY_COMPARE_WITH_TIMEOUT(connection->agentForwardingChooser()->itemText(0),
                                  u"Default (Yes)"_s, 20000);
        QCOMPARE(connection->compressionChooser()->itemText(0), u"Default (Yes)"_s);
        QCOMPARE(editor->generalPage()->portField()->placeholderText(), u"22"_s);
        OptionCatalogueModel *model = editor->advancedPage()->options()->model();
        const QModelIndex keepAlive =
            model->indexOf(u"TCPKeepAlive"_s, OptionCatalogueModel::valueColumn);
        QCOMPARE(keepAlive.data().toString(), u"no"_s);
        QCOMPARE(keepAlive.data(Qt::EditRole).toString(), QString());
        QVERIFY(editor->advancedPage()->command().contains(u"-F "_s + config));

        // A new address asks again, once the typing stops.
        QTest::keyClicks(editor->generalPage()->portField(), u"2022"_s);
        QTRY_COMPARE_WITH_TIMEOUT(editor->generalPage()->portField()->placeholderText(), u"2022"_s,
                                  20000);
    }

    // Pictures of the pages for a person to look at: VELL_SCREENSHOT_DIR=/some/dir.
    void screenshots()
    {
        const QString folder = qEnvironmentVariable("VELL_SCREENSHOT_DIR");
        if (folder.isEmpty())
            QSKIP("VELL_SCREENSHOT_DIR is not set");
        ProfileEditor *editor = sampleEditor();
        editor->show();
        QVERIFY(QTest::qWaitForWindowExposed(editor));
        QTRY_VERIFY_WITH_TIMEOUT(!editor->evaluator()->isRunning(), 20000);
        auto shoot = [&](const QString &name) {
            QCoreApplication::processEvents();
            QVERIFY(editor->grab().save(folder + u'/' + name + u".png"_s));
        };
        ForwardingEditor *forwardings = editor->generalPage()->forwardings();
        forwardings->selectRow(0);
        shoot(u"general"_s);
        forwardings->selectRow(1);
        forwardings->list()->setFocus();
        shoot(u"forwarding"_s);
        editor->pages()->setCurrentIndex(1);
        shoot(u"connection"_s);
        editor->pages()->setCurrentIndex(2);
        OptionCatalogueEditor *options = editor->advancedPage()->options();
        options->tree()->setCurrentIndex(options->model()->indexOf(u"ServerAliveInterval"_s));
        shoot(u"advanced"_s);
        QTest::keyClicks(options->filterField(), u"forward"_s);
        options->tree()->setCurrentIndex(options->model()->indexOf(u"ExitOnForwardFailure"_s));
        shoot(u"catalogue"_s);
        editor->pages()->setCurrentIndex(0);
        editor->generalPage()->nameField()->clear();
        QTest::keyClick(editor->generalPage()->nameField(), Qt::Key_Space);
        QTest::keyClick(editor->generalPage()->nameField(), Qt::Key_Backspace);
        editor->save();
        shoot(u"validation"_s);
        QTest::keyClicks(editor->generalPage()->nameField(), u"Staging"_s);
        editor->generalPage()->portField()->selectAll();
        QTest::keyClicks(editor->generalPage()->portField(), u"70000"_s);
        editor->generalPage()->userField()->setFocus();
        QTest::keyClick(editor->generalPage()->userField(), Qt::Key_Home);
        QTest::keyClick(editor->generalPage()->userField(), Qt::Key_Minus);
        editor->save();
        shoot(u"field-problems"_s);
    }
};

VELL_UI_TEST_MAIN(EditorPagesTest)
#include "tst_editorpages.moc"
