/*
 * Manages the named keys kept beside the node's own identity: listing, creating, removing,
 * importing and exporting them. The name "self" stands for the identity held by the repository, so
 * it heads the list but is refused wherever a key would be created, removed or exported. The
 * handlers open the same key store through keyStore and, except for export, build their replies
 * with keyObject, which lets the printers share one layout. New names pass through checkNewName
 * before anything is written.
 */
#include "../command.h"
#include <keys/keystore.h>
#include <formats/multibase.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

namespace {

// Both names are accepted by import and export alike, so a file written in one format can be read
// back with the same option. The protobuf form is the default in both directions.
const QString pemFormat = u"pem-pkcs8-cleartext"_s;
const QString protobufFormat = u"libp2p-protobuf-cleartext"_s;

// Opened anew for each command on the "keystore" path inside the repository; the returned object
// is owned by the caller.
KeyStore keyStore(const CommandRequest &request)
{
    return KeyStore(request.repo->filePath(u"keystore"_s));
}

// Writes a key's peer ID in the encoding asked for by "ipns-base", base36 if none is given. An
// unknown encoding is an error and does not fall back to the default.
Vorlet::Result<QString> keyId(const IdentityKey &key, const CommandRequest &request)
{
    const QString base = request.option(u"ipns-base"_s, u"base36"_s);
    if (base == u"base36"_s)
        return QString::fromLatin1(key.peerIdBase36());
    if (base == u"b58mh"_s)
        return QString::fromLatin1(key.peerIdBase58());
    // The peer ID is wrapped as a version 1 CID with the libp2p-key codec before it is encoded.
    // The leading "b" is the multibase prefix that tells readers the rest is base32.
    if (base == u"base32"_s)
        return u"b"_s + QString::fromLatin1(base32Encode(Cid{1, Codec::Libp2pKey, key.peerIdBytes()}.bytes()));
    return fail(ErrorCode::Invalid, u"unsupported key encoding: "_s + base);
}

// The one place where a key becomes its reply object, so the field names that keysText, idText and
// removedText look up are set here. It fails when keyId does not know the encoding.
Vorlet::Result<QJsonObject> keyObject(const QString &name, const IdentityKey &key, const CommandRequest &request)
{
    auto id = keyId(key, request);
    if (!id)
        return fail(id.error());
    return QJsonObject{{u"Name"_s, name}, {u"Id"_s, *id}};
}

// Shared by generation and import. "self" is refused by name because that key is the repository's
// identity and a lookup in the store is not relied on to find it. The name is validated before it
// is used for the lookup.
Vorlet::Result<> checkNewName(const QString &name, const KeyStore &keys)
{
    if (name == u"self"_s)
        return fail(ErrorCode::Invalid, u"cannot create key with name 'self'"_s);
    if (auto ok = KeyStore::validateName(name); !ok)
        return ok;
    if (keys.has(name))
        return fail(ErrorCode::Invalid, u"key with name '"_s % name % u"' already exists"_s);
    return {};
}

Vorlet::Result<QJsonValue> keyList(CommandRequest &request)
{
    auto self = request.repo->identity();
    if (!self)
        return fail(self.error());
    QJsonArray keys;
    // The identity comes first and is not part of the store. An unknown "ipns-base" already fails
    // here, before any stored key is read.
    auto selfObject = keyObject(u"self"_s, *self, request);
    if (!selfObject)
        return fail(selfObject.error());
    keys.append(*selfObject);
    const KeyStore store = keyStore(request);
    // An unreadable key becomes a warning and the loop goes on, whereas a failure to encode an ID
    // ends the whole command.
    for (const QString &name : store.names()) {
        // One unreadable key file must not hide the others: it is named and left out.
        auto key = store.get(name);
        if (!key) {
            request.warnings.append(key.error().message + u"; left out of the list"_s);
            continue;
        }
        auto object = keyObject(name, *key, request);
        if (!object)
            return fail(object.error());
        keys.append(*object);
    }
    return QJsonObject{{u"Keys"_s, keys}};
}

// Prints the names alone, or with "l" the ID followed by the name in a padded column. The padding
// means that the width has to be known before the first line is written, hence the two passes.
QByteArray keysText(const QJsonValue &value, const CommandRequest &request)
{
    const QJsonArray keys = value[u"Keys"_s].toArray();
    qsizetype width = 0;
    // The width counts UTF-8 bytes, as leftJustified on a byte array does. With the names "self"
    // and "website" it is 7, so "self" gets three spaces of padding.
    for (const QJsonValue &key : keys)
        width = std::max(width, key[u"Name"_s].toString().toUtf8().size());
    QByteArray out;
    for (const QJsonValue &key : keys) {
        const QByteArray name = key[u"Name"_s].toString().toUtf8();
        if (request.flag(u"l"_s))
            out += key[u"Id"_s].toString().toLatin1() + ' ' + name.leftJustified(width) + " \n";
        else
            out += name + '\n';
    }
    return out;
}

Vorlet::Result<QJsonValue> keyGen(CommandRequest &request)
{
    const QString name = request.arguments[0];
    // Compared as given, without changing case, so "RSA" is refused here.
    const QString type = request.option(u"type"_s, u"ed25519"_s);
    if (type != u"ed25519"_s && type != u"rsa"_s)
        return fail(ErrorCode::Unsupported, u"unrecognized key type: "_s + type);
    KeyStore store = keyStore(request);
    // Checked before the key is generated, so a name that is taken or malformed does not cost an
    // RSA generation.
    if (auto ok = checkNewName(name, store); !ok)
        return fail(ok.error());
    // The size applies to RSA keys only; an Ed25519 key has one size.
    auto generated = type == u"rsa"_s ? IdentityKey::generateRsa(request.option(u"size"_s))
                                      : Vorlet::Result<IdentityKey>(Ed25519Key::generate());
    if (!generated)
        return fail(generated.error());
    const IdentityKey key = *generated;
    // The key is stored before its reply is built, so a reply with an ID stands for a key that has
    // been saved.
    if (auto ok = store.put(name, key); !ok)
        return fail(ok.error());
    auto object = keyObject(name, key, request);
    if (!object)
        return fail(object.error());
    return *object;
}

// Serves both generation and import, whose replies have the same "Id" field.
QByteArray idText(const QJsonValue &value, const CommandRequest &)
{
    return value[u"Id"_s].toString().toLatin1() + '\n';
}

// Names are removed one after the other. If the third of three fails, the first two are already
// gone and the reply is the error, without a list of what was removed.
Vorlet::Result<QJsonValue> keyRm(CommandRequest &request)
{
    KeyStore store = keyStore(request);
    QJsonArray removed;
    for (const QString &name : request.arguments) {
        if (name == u"self"_s)
            return fail(ErrorCode::Invalid, u"cannot remove key with name 'self'"_s);
        // A malformed name gets the same answer as an absent one, and the short circuit keeps it
        // from being looked up at all.
        if (!KeyStore::validateName(name) || !store.has(name))
            return fail(ErrorCode::NotFound, u"no key named "_s % name % u" was found"_s);
        // A damaged key file is removed all the same; it has no id to report.
        QJsonObject object{{u"Name"_s, name}, {u"Id"_s, QString()}};
        // The ID is derived from the key itself, so the key has to be read before the file is
        // removed.
        if (auto key = store.get(name)) {
            auto known = keyObject(name, *key, request);
            if (!known)
                return fail(known.error());
            object = *known;
        }
        if (auto ok = store.remove(name); !ok)
            return fail(ok.error());
        removed.append(object);
    }
    return QJsonObject{{u"Keys"_s, removed}};
}

Vorlet::Result<QJsonValue> keyImport(CommandRequest &request)
{
    const QString name = request.arguments[0];
    KeyStore store = keyStore(request);
    if (auto ok = checkNewName(name, store); !ok)
        return fail(ok.error());
    QFile file(request.arguments[1]);
    if (!file.open(QIODevice::ReadOnly))
        return fail(ErrorCode::Io, u"cannot read "_s % request.arguments[1] % u": "_s % file.errorString());
    // Reads at most 1 << 20 bytes, that is 1 MiB, which bounds the memory used when the path names
    // some large file by mistake.
    const QByteArray content = file.read(1 << 20);
    const QString format = request.option(u"format"_s, protobufFormat);
    // A Result must hold something from the start; this empty error is replaced in both known
    // formats, and the last branch returns without using it.
    Vorlet::Result<IdentityKey> key = fail(ErrorCode::Invalid, QString());
    if (format == protobufFormat)
        key = IdentityKey::fromPrivateProtobuf(content);
    else if (format == pemFormat)
        key = IdentityKey::fromPem(content);
    else
        return fail(ErrorCode::Invalid, u"unrecognized import format: "_s + format);
    if (!key)
        return fail(key.error());
    // Compared by peer ID and not by name, so the node's own key is recognised whatever name it is
    // imported under. This must run before the key is stored.
    if (auto self = request.repo->identity(); self && self->peerIdBytes() == key->peerIdBytes())
        return fail(ErrorCode::Invalid, u"cannot import key with the same id as 'self'"_s);
    if (auto ok = store.put(name, *key); !ok)
        return fail(ok.error());
    auto object = keyObject(name, *key, request);
    if (!object)
        return fail(object.error());
    return *object;
}

Vorlet::Result<QJsonValue> keyExport(CommandRequest &request)
{
    const QString name = request.arguments[0];
    if (name == u"self"_s)
        return fail(ErrorCode::Invalid, u"cannot export key with name 'self'"_s);
    const QString format = request.option(u"format"_s, protobufFormat);
    // The format is settled here, so the later choices can treat whatever is not PEM as protobuf.
    if (format != protobufFormat && format != pemFormat)
        return fail(ErrorCode::Invalid, u"unrecognized export format: "_s + format);
    KeyStore store = keyStore(request);
    if (!KeyStore::validateName(name) || !store.has(name))
        return fail(ErrorCode::NotFound, u"key with name '"_s % name % u"' doesn't exist"_s);
    auto key = store.get(name);
    if (!key)
        return fail(key.error());
    // Without "output" the file is named after the key: "blog" is written to "blog.pem" in the PEM
    // format and to "blog.key" otherwise.
    QString output = request.option(u"output"_s);
    if (output.isEmpty())
        output = name + (format == pemFormat ? u".pem"_s : u".key"_s);
    const QByteArray data = format == pemFormat ? key->pem() : key->privateProtobuf();
    // The file holds a private key in the clear: owner-only from its first byte.
    if (auto ok = writeAtomically(output, data, QFileDevice::ReadOwner | QFileDevice::WriteOwner, Symlink::Followed);
        !ok)
        return fail(ok.error());
    // The reply carries the name and the path of the file, not the key material.
    return QJsonObject{{u"Name"_s, name}, {u"Path"_s, output}};
}

QByteArray nothing(const QJsonValue &, const CommandRequest &)
{
    return {};
}

// The reply has the same "Keys" array as a listing, so the long form can be left to keysText.
QByteArray removedText(const QJsonValue &value, const CommandRequest &request)
{
    if (request.flag(u"l"_s))
        return keysText(value, request);
    QByteArray out;
    for (const QJsonValue &key : value[u"Keys"_s].toArray())
        out += key[u"Name"_s].toString().toUtf8() + '\n';
    return out;
}

} // namespace

QList<Command> keyCommands()
{
    // Shared by several commands below, so that the option is spelled and parsed alike in each.
    // Only the commands that print an ID take it.
    const OptionSpec base{u"ipns-base"_s, {}, false};
    const OptionSpec format{u"format"_s, u'f', false};
    QList<Command> commands;
    commands.append({u"key/list"_s, {}, {{u"l"_s, u'l', true}, base}, keyList, keysText});
    commands.append({u"key/gen"_s, {{u"name"_s}}, {{u"type"_s, u't', false}, {u"size"_s, u's', false}, base},
                     keyGen, idText});
    commands.append({u"key/rm"_s, {{u"name"_s, true, true}}, {{u"l"_s, u'l', true}, base}, keyRm, removedText});
    commands.append({u"key/import"_s, {{u"name"_s}, {u"key"_s}}, {format, base, {u"allow-any-key-type"_s, {}, true}},
                     keyImport, idText, true});
    commands.append({u"key/export"_s, {{u"name"_s}}, {{u"output"_s, u'o', false}, format}, keyExport, nothing, true});
    return commands;
}

} // namespace IpfsNode
