#include "identitykeymanager.h"

#include "homedirectory.h"
#include "localized.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcIdentities, "io.vellssh.identities")

namespace {

const QStringList notIdentities = {u"known_hosts"_s,     u"known_hosts2"_s,     u"config"_s,
                                   u"authorized_keys"_s, u"authorized_keys2"_s, u"rc"_s};

bool looksLikeKey(const QByteArray &content)
{
    const QByteArray text = content.trimmed();
    static const QList<QByteArray> armours = {
        "-----BEGIN OPENSSH PRIVATE KEY-----", "-----BEGIN RSA PRIVATE KEY-----",
        "-----BEGIN EC PRIVATE KEY-----",      "-----BEGIN DSA PRIVATE KEY-----",
        "-----BEGIN PRIVATE KEY-----",         "-----BEGIN ENCRYPTED PRIVATE KEY-----",
        "---- BEGIN SSH2 PUBLIC KEY ----",
    };
    for (const QByteArray &armour : armours) {
        if (text.startsWith(armour))
            return true;
    }
    // A public key or certificate: "<type> <base64> [comment]".
    const QList<QByteArray> words = text.split('\n').value(0).simplified().split(' ');
    if (words.size() < 2)
        return false;
    const QByteArray &type = words[0];
    const bool knownType = type.startsWith("ssh-") || type.startsWith("ecdsa-sha2-") ||
                           type.startsWith("sk-ssh-") || type.startsWith("sk-ecdsa-");
    return knownType &&
           QByteArray::fromBase64Encoding(words[1], QByteArray::AbortOnBase64DecodingErrors);
}

// Every private key format the client reads starts with its armour on the first line.
bool holdsPrivateKey(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray first = file.readLine(256).trimmed();
    return (first.startsWith("-----BEGIN ") && first.endsWith("PRIVATE KEY-----")) ||
           first == "---- BEGIN SSH2 ENCRYPTED PRIVATE KEY ----" ||
           first.startsWith("PuTTY-User-Key-File-");
}

bool isCertificate(const QString &path)
{
    return path.endsWith(u"-cert.pub"_s);
}

} // namespace

IdentityKeyManager::IdentityKeyManager(const QString &directory, QObject *parent)
    : QObject(parent), m_directory(directory)
{
    if (!QFileInfo::exists(m_directory)) {
        if (!QDir().mkpath(m_directory) ||
            !QFile::setPermissions(m_directory,
                                   QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            qCCritical(lcIdentities) << "cannot create" << m_directory;
    }
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(200);
    connect(&m_debounce, &QTimer::timeout, this, &IdentityKeyManager::refresh);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_debounce,
            qOverload<>(&QTimer::start));
    m_watcher.addPath(m_directory);
    refresh();
}

QString IdentityKeyManager::defaultDirectory()
{
    return realHomeDirectory() + u"/.ssh"_s;
}

void IdentityKeyManager::refresh()
{
    QDir dir(m_directory);
    if (!dir.exists()) {
        // Nothing that was listed can still be read.
        publish({}, {}, {});
        Q_EMIT refreshFailed(localized("The folder “%1” does not exist.").arg(m_directory));
        return;
    }
    if (!m_watcher.directories().contains(m_directory))
        m_watcher.addPath(m_directory);
    QStringList found;
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (notIdentities.contains(entry.fileName()) || !entry.isFile() || !entry.isReadable() ||
            entry.size() > maxFileSize)
            continue;
        found.append(entry.absoluteFilePath());
    }
    QStringList privateKeys;
    QStringList certificates;
    for (const QString &path : std::as_const(found)) {
        if (isCertificate(path))
            certificates.append(path);
        else if (holdsPrivateKey(path))
            privateKeys.append(path);
    }
    publish(found, privateKeys, certificates);
}

void IdentityKeyManager::publish(const QStringList &identities, const QStringList &privateKeys,
                                 const QStringList &certificates)
{
    if (identities == m_identities && privateKeys == m_privateKeys &&
        certificates == m_certificates)
        return;
    m_identities = identities;
    m_privateKeys = privateKeys;
    m_certificates = certificates;
    Q_EMIT identitiesChanged();
}

std::optional<QString> IdentityKeyManager::invalidIdentityReason(const QString &path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (!info.isFile() || !info.isReadable())
        return localized("Invalid identity: “%1” is not a readable file.").arg(name);
    if (info.size() > maxFileSize)
        return localized("Invalid identity: “%1” is larger than 128 KiB.").arg(name);
    if (name.startsWith(u'.') || notIdentities.contains(name))
        return localized("Invalid identity: “%1” is not a name an identity can have.").arg(name);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return localized("Invalid identity: “%1” cannot be read.").arg(name);
    if (!looksLikeKey(file.readAll()))
        return localized("Invalid identity: “%1” is not a key, public key or certificate.")
            .arg(name);
    return std::nullopt;
}

QStringList IdentityKeyManager::importFiles(const QStringList &paths)
{
    QStringList errors;
    for (const QString &path : paths) {
        if (auto reason = invalidIdentityReason(path)) {
            errors.append(*reason);
            continue;
        }
        const QString name = QFileInfo(path).fileName();
        const QString target = m_directory + u'/' + name;
        if (QFileInfo::exists(target)) {
            errors.append(
                localized("Invalid identity: “%1” already exists in %2.").arg(name, m_directory));
            continue;
        }
        QFile source(path);
        QSaveFile copy(target);
        const bool copied = source.open(QIODevice::ReadOnly) && copy.open(QIODevice::WriteOnly) &&
                            copy.setPermissions(QFile::ReadOwner | QFile::WriteOwner) &&
                            copy.write(source.readAll()) >= 0 && copy.commit();
        if (!copied)
            errors.append(localized("Invalid identity: “%1” could not be copied (%2).")
                              .arg(name, copy.errorString()));
    }
    refresh();
    return errors;
}

QStringList IdentityKeyManager::deleteIdentities(const QStringList &paths)
{
    QStringList errors;
    for (const QString &path : paths) {
        QFile file(path);
        if (!file.remove())
            errors.append(localized("“%1” could not be deleted: %2")
                              .arg(QFileInfo(path).fileName(), file.errorString()));
    }
    refresh();
    return errors;
}
