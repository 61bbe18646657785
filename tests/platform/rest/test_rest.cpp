// The HTTP service and its client against each other on 127.0.0.1.
#include "sample.h"

#include "platform/rest/Auth.h"
#include "platform/rest/Wire.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QMessageAuthenticationCode>

#include <QtEndian>

#include <sodium.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>

TEST(Rest, TimeStampNeedsNoSession) {
    Servico s;
    auto c = s.cliente();
    QString ts;
    EXPECT_TRUE(c->timeStamp(&ts));
    EXPECT_GT(ts.toLongLong(), 0);
    EXPECT_FALSE(c->isConnected());
    TSQLNota n;
    EXPECT_FALSE(c->retrieve(n, 1));
    EXPECT_TRUE(c->lastErrorText().contains(QStringLiteral("Forbidden")));
}

TEST(Rest, RecordsRoundTripThroughHttp) {
    Servico s;
    auto c = s.cliente();
    ASSERT_TRUE(c->connect()) << c->lastErrorText().toStdString();

    TSQLNota n;
    n.Texto = QStringLiteral("Olá \"mundo\" 'aspas' -- ; :x ?");
    n.Numero = -42;
    n.Lida = true;
    n.Quando = orm::toDayCount(QDateTime(QDate(2026, 12, 16), QTime(10, 11, 12)));
    n.Valor = 3.25;
    const qint64 id = c->add(n, true, false);
    ASSERT_GT(id, 0) << c->lastErrorText().toStdString();
    EXPECT_TRUE(c->lastErrorText().isEmpty());

    TSQLNota l;
    ASSERT_TRUE(c->retrieve(l, id));
    EXPECT_EQ(l.Texto, n.Texto);
    EXPECT_EQ(l.Numero, -42);
    EXPECT_TRUE(l.Lida);
    EXPECT_DOUBLE_EQ(l.Quando, n.Quando);
    EXPECT_DOUBLE_EQ(l.Valor, 3.25);

    l.Numero = 7;
    EXPECT_TRUE(c->update(l));
    auto t = c->select(TSQLNota::Def(), {QStringLiteral("Texto"), QStringLiteral("Numero")},
                       QStringLiteral("Texto=?"), {n.Texto});
    ASSERT_TRUE(t);
    ASSERT_EQ(t->rowCount(), 1);
    EXPECT_EQ(t->value(0, 2).toInt(), 7);
    EXPECT_EQ(c->count(TSQLNota::Def(), QStringLiteral("Numero>?"), {5}).value_or(-1), 1);

    TSQLNota forcado;
    forcado.ID = 900;
    EXPECT_EQ(c->add(forcado, true, true), 900);
    TSQLNota vazio;
    EXPECT_GT(c->add(vazio, false, false), 900);

    EXPECT_TRUE(c->remove(TSQLNota::Def(), id));
    EXPECT_FALSE(c->retrieve(l, id));
    EXPECT_TRUE(c->lastErrorText().startsWith(QStringLiteral("404")));
    TSQLNota fantasma;
    fantasma.ID = 12345;
    EXPECT_FALSE(c->update(fantasma));
}

TEST(Rest, LargeResultsComeDeflatedAndIntact) {
    Servico s;
    auto c = s.cliente();
    ASSERT_TRUE(c->connect());
    orm::Batch b;
    for (int i = 0; i < 500; ++i) {
        TSQLNota n;
        n.Texto = QStringLiteral("linha %1 com acentuação").arg(i);
        n.Numero = i;
        b.add(n);
    }
    std::vector<qint64> ids;
    ASSERT_TRUE(c->sendBatch(b, &ids)) << c->lastErrorText().toStdString();
    ASSERT_EQ(ids.size(), 500u);
    EXPECT_EQ(ids.back(), 500);
    auto t = c->select(TSQLNota::Def(), {}, QStringLiteral("order by ID"), {});
    ASSERT_TRUE(t);
    ASSERT_EQ(t->rowCount(), 500);
    EXPECT_EQ(t->value(499, t->columnIndex(u"Texto")).toString(), QStringLiteral("linha 499 com acentuação"));
    // An answer that deflates far more than usual (the client does not know the inflated size
    // ahead and grows its buffer until the whole answer fits).
    const QString longo = QString(4000, QLatin1Char('x'));
    orm::Batch repetidos;
    for (int i = 0; i < 200; ++i) {
        TSQLNota n;
        n.Texto = longo;
        n.Numero = 1000;
        repetidos.add(n);
    }
    ASSERT_TRUE(c->sendBatch(repetidos, nullptr)) << c->lastErrorText().toStdString();
    auto r = c->select(TSQLNota::Def(), {}, QStringLiteral("Numero=?"), {1000});
    ASSERT_TRUE(r) << c->lastErrorText().toStdString();
    ASSERT_EQ(r->rowCount(), 200);
    for (int i = 0; i < r->rowCount(); ++i)
        ASSERT_EQ(r->value(i, r->columnIndex(u"Texto")).toString(), longo) << "row " << i;
}

// A batch update of some fields writes only those: a concurrent change of another field of the
// row stays; a field the table does not have (or the ID) fails the whole batch.
TEST(Rest, BatchUpdateOfSomeFieldsKeepsTheOthers) {
    Servico s;
    auto a = s.cliente();
    auto b = s.cliente();
    ASSERT_TRUE(a->connect());
    ASSERT_TRUE(b->connect());
    TSQLNota n;
    n.Texto = QStringLiteral("original");
    n.Numero = 1;
    const qint64 id = a->add(n, true, false);
    ASSERT_GT(id, 0);

    TSQLNota antiga; // a's copy, read before b changes Numero
    ASSERT_TRUE(a->retrieve(antiga, id));
    TSQLNota outra;
    ASSERT_TRUE(b->retrieve(outra, id));
    outra.Numero = 99;
    ASSERT_TRUE(b->update(outra));

    antiga.Texto = QStringLiteral("mudado");
    antiga.Lida = true;
    orm::Batch lote;
    lote.update(antiga, {QStringLiteral("Texto"), QStringLiteral("lida")});
    TSQLNota nova;
    nova.Texto = QStringLiteral("junto");
    lote.add(nova);
    std::vector<qint64> ids;
    ASSERT_TRUE(a->sendBatch(lote, &ids)) << a->lastErrorText().toStdString();
    TSQLNota lida;
    ASSERT_TRUE(a->retrieve(lida, id));
    EXPECT_EQ(lida.Texto, QStringLiteral("mudado"));
    EXPECT_TRUE(lida.Lida);
    EXPECT_EQ(lida.Numero, 99);
    EXPECT_GT(ids.at(1), 0);

    for (const QString& ruim : {QStringLiteral("NaoExiste"), QStringLiteral("ID")}) {
        orm::Batch errado;
        TSQLNota extra;
        extra.Texto = QStringLiteral("não entra");
        errado.add(extra);
        lida.Numero = 5;
        errado.update(lida, {QStringLiteral("Numero"), ruim});
        EXPECT_FALSE(a->sendBatch(errado, nullptr)) << ruim.toStdString();
        EXPECT_EQ(a->count(TSQLNota::Def(), QStringLiteral("Texto=?"), {extra.Texto}).value_or(-1), 0);
        TSQLNota depois;
        ASSERT_TRUE(a->retrieve(depois, id));
        EXPECT_EQ(depois.Numero, 99) << ruim.toStdString();
    }
}

// An Add may take the ID of an earlier Add of the same batch into one of its fields (a row and the
// rows that point at it in one request); a reference to a later operation, to a removal or to an
// unknown field fails the whole batch.
TEST(Rest, BatchAddTakesTheIdOfAnEarlierAdd) {
    Servico s;
    auto a = s.cliente();
    ASSERT_TRUE(a->connect());
    orm::Batch lote;
    TSQLNota primeira, aponta;
    primeira.Texto = QStringLiteral("primeira");
    lote.add(primeira);
    lote.add(primeira);
    aponta.Texto = QStringLiteral("aponta");
    lote.add(aponta);
    lote.setIdOf(QStringLiteral("Numero"), 1);
    std::vector<qint64> ids;
    ASSERT_TRUE(a->sendBatch(lote, &ids)) << a->lastErrorText().toStdString();
    TSQLNota lida;
    ASSERT_TRUE(a->retrieve(lida, ids.at(2)));
    EXPECT_EQ(lida.Numero, ids.at(1));

    struct Ruim {
        const char* campo;
        size_t op;
    };
    for (const Ruim r : {Ruim{"Numero", 1}, Ruim{"Numero", 5}, Ruim{"NaoExiste", 0}, Ruim{"Numero", 2}}) {
        orm::Batch errado;
        TSQLNota extra;
        extra.Texto = QStringLiteral("não entra");
        errado.add(extra);
        errado.remove(TSQLNota::Def(), ids.at(0));
        errado.add(extra);
        errado.setIdOf(QString::fromUtf8(r.campo), r.op);
        EXPECT_FALSE(a->sendBatch(errado, nullptr)) << r.campo << r.op;
        EXPECT_EQ(a->count(TSQLNota::Def(), QStringLiteral("Texto=?"), {extra.Texto}).value_or(-1), 0);
        EXPECT_TRUE(a->retrieve(lida, ids.at(0)));
    }
}

// Requests made on the application's main thread are counted; those of other threads are not.
TEST(Rest, RequestsOnTheMainThreadAreCounted) {
    int argc = 1;
    char nome[] = "teste";
    char* argv[] = {nome, nullptr};
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance())
        app = std::make_unique<QCoreApplication>(argc, argv);
    Servico s;
    auto c = s.cliente();
    const quint64 antes = rest::Client::requestsOnMainThread();
    ASSERT_TRUE(c->timeStamp());
    EXPECT_EQ(rest::Client::requestsOnMainThread(), antes + 1);
    std::thread outra([&] { EXPECT_TRUE(c->timeStamp()); });
    outra.join();
    EXPECT_EQ(rest::Client::requestsOnMainThread(), antes + 1);
}

#include "support/fault_proxy.h"

#include <QTcpSocket>

namespace {

// Sends raw bytes to the service and returns the status line's code.
int RawStatus(quint16 port, const QByteArray& request, QByteArray* answer = nullptr) {
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!s.waitForConnected(2000))
        return -1;
    s.write(request);
    s.waitForBytesWritten(2000);
    QByteArray all;
    while (s.waitForReadyRead(2000)) {
        all += s.readAll();
        if (all.contains("\r\n\r\n"))
            break;
    }
    if (answer)
        *answer = all;
    return all.mid(9, 3).toInt();
}

} // namespace

TEST(RestAuth, WrongPasswordUnknownAccountAndNothingSecretOnTheWire) {
    Servico s;
    FaultProxy proxy(s.server->port());
    auto c = s.cliente(proxy.port());
    c->setCredentials(QStringLiteral("Admin"), QStringLiteral("errada"));
    EXPECT_FALSE(c->connect());
    EXPECT_TRUE(c->lastErrorText().contains(QStringLiteral("Forbidden")));
    c->setCredentials(QStringLiteral("Ninguem"), QString::fromLatin1(kSenhaTeste));
    EXPECT_FALSE(c->connect());
    c->setCredentials(QStringLiteral("admin"), QString::fromLatin1(kSenhaTeste)); // names ignore case
    ASSERT_TRUE(c->connect()) << c->lastErrorText().toStdString();
    TSQLNota n;
    n.Texto = QStringLiteral("x");
    EXPECT_GT(c->add(n, true, false), 0);

    auto stored = s.db->query(QStringLiteral("select PasswordHashHexa from AuthUser"));
    ASSERT_TRUE(stored && stored->rowCount() == 1);
    const QString digest = stored->value(0, 0).toString();
    EXPECT_FALSE(digest.contains(QString::fromLatin1(kSenhaTeste)));
    const QByteArray wire = proxy.recorded();
    EXPECT_FALSE(wire.contains(kSenhaTeste));
    EXPECT_FALSE(wire.contains(digest.section(QLatin1Char('$'), 3).toLatin1())); // the derived key
    EXPECT_FALSE(wire.contains("errada"));
}

namespace {

// An Argon2id digest as a host program keeps its passwords (libsodium's string form), at the
// interactive limits: the least a client accepts.
QString argon2idDigest(const QString& password) {
    EXPECT_GE(sodium_init(), 0);
    char out[crypto_pwhash_STRBYTES];
    const QByteArray pw = password.toUtf8();
    EXPECT_EQ(crypto_pwhash_str_alg(out, pw.constData(), quint64(pw.size()),
                                    crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                                    crypto_pwhash_ALG_ARGON2ID13),
              0);
    return QString::fromLatin1(out);
}

} // namespace

TEST(RestAuth, Argon2idDigestsReadAsVerifiersAndOtherFormsDoNot) {
    const QString digest = argon2idDigest(QStringLiteral("m4ria"));
    const auto k = rest::auth::storedKeyOfArgon2idDigest(digest);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->kdf, rest::auth::Kdf::Argon2id);
    EXPECT_TRUE(rest::auth::matches(*k, QStringLiteral("m4ria")));
    EXPECT_FALSE(rest::auth::matches(*k, QStringLiteral("maria")));
    const QString partes = digest.section(QLatin1Char('$'), 4);
    for (const QString& outro :
         {QString(), QStringLiteral("m4ria"), QStringLiteral("$argon2i$v=19$m=8,t=1,p=1$") + partes,
          QStringLiteral("$argon2id$v=16$m=8,t=1,p=1$") + partes,
          QStringLiteral("$argon2id$v=19$m=8,t=1,p=2$") + partes,
          QStringLiteral("$argon2id$v=19$m=99999999,t=1,p=1$") + partes,
          QStringLiteral("$argon2id$v=19$m=8,t=1,p=1$$"), digest.left(digest.size() - 4),
          digest + QStringLiteral("$x")})
        EXPECT_FALSE(rest::auth::storedKeyOfArgon2idDigest(outro)) << outro.toStdString();
}

// Accounts the host keeps as Argon2id digests log on beside the service's own; the service tells
// the handler whose account the session is, and neither the password nor the digest's hash crosses
// the wire.
TEST(RestAuth, HostAccountsLogOnWithTheirDigestBesideTheServiceOwn) {
    Servico base;
    const QString digest = argon2idDigest(QStringLiteral("m4ria"));
    rest::Server::Options o;
    o.bindAddress = QStringLiteral("127.0.0.1");
    o.port = 0;
    std::atomic<int> consultas{0};
    o.hostAccounts = [&](const QString& user) -> std::optional<rest::auth::StoredKey> {
        ++consultas;
        if (user.compare(QStringLiteral("maria"), Qt::CaseInsensitive) == 0)
            return rest::auth::storedKeyOfArgon2idDigest(digest);
        if (user == QStringLiteral("Quebrada"))
            return rest::auth::storedKeyOfArgon2idDigest(QStringLiteral("texto simples"));
        return std::nullopt;
    };
    rest::Server server(*base.db, o);
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(server.setAccount(QStringLiteral("Admin"), QString::fromLatin1(kSenhaTeste)));
    server.registerMethod(QStringLiteral("Quem"), [](const rest::Request& r) {
        return rest::Response::json("{\"user\":\"" + r.user.toUtf8() +
                                    "\",\"host\":" + (r.hostAccount ? "true" : "false") + "}");
    });
    FaultProxy proxy(server.port());
    auto c = base.cliente(proxy.port());

    const struct {
        const char* user;
        const char* password;
        const char* answer; // nullptr: refused
    } casos[] = {
        {"Maria", "m4ria", "{\"user\":\"Maria\",\"host\":true}"},
        {"MARIA", "m4ria", "{\"user\":\"MARIA\",\"host\":true}"},
        {"Maria", "errada", nullptr},
        {"Admin", kSenhaTeste, "{\"user\":\"Admin\",\"host\":false}"},
        {"Admin", "m4ria", nullptr},
        {"Ninguem", "m4ria", nullptr},
        {"Quebrada", "texto simples", nullptr},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(std::string(caso.user) + "/" + caso.password);
        c->setCredentials(QString::fromLatin1(caso.user), QString::fromLatin1(caso.password));
        const bool entrou = c->connect();
        ASSERT_EQ(entrou, caso.answer != nullptr) << c->lastErrorText().toStdString();
        if (!entrou)
            continue;
        const auto quem = c->callMethod(QStringLiteral("Quem"), "{}");
        ASSERT_TRUE(quem) << c->lastErrorText().toStdString();
        EXPECT_EQ(*quem, QByteArray(caso.answer));
    }
    EXPECT_GT(consultas.load(), 0);
    const QByteArray wire = proxy.recorded();
    EXPECT_FALSE(wire.contains("m4ria"));
    EXPECT_FALSE(wire.contains(digest.section(QLatin1Char('$'), 5).toLatin1()));
    EXPECT_FALSE(
        wire.contains(QByteArray::fromBase64(digest.section(QLatin1Char('$'), 5).toLatin1()).toHex()));
}

// A record's keys are usually in declaration order, but any order and any case of the names reads
// the same; an unknown name is refused.
TEST(RestWire, RecordKeysInAnyOrderAndCase) {
    struct Caso {
        const char* json;
        bool ok;
    };
    const Caso casos[] = {
        {R"({"ID":4,"Texto":"ação","Numero":7,"Lida":true,"Quando":"","Valor":2.5})", true},
        {R"({"Valor":2.5,"Lida":true,"numero":7,"id":4,"TEXTO":"ação"})", true},
        {R"({"ID":4,"Texto":"ação","Numero":7,"Lida":true,"Valor":2.5,"Texto2":"x"})", false},
    };
    for (const Caso& c : casos) {
        TSQLNota n;
        QString error;
        ASSERT_EQ(rest::recordFromJson(QByteArray(c.json), n, &error), c.ok) << c.json;
        if (!c.ok) {
            EXPECT_TRUE(error.contains(QStringLiteral("Texto2"))) << error.toStdString();
            continue;
        }
        EXPECT_EQ(n.ID, 4);
        EXPECT_EQ(n.Texto, QStringLiteral("ação"));
        EXPECT_EQ(n.Numero, 7);
        EXPECT_TRUE(n.Lida);
        EXPECT_EQ(n.Valor, 2.5);
        const QByteArray back = rest::recordToJson(n);
        TSQLNota m;
        ASSERT_TRUE(rest::recordFromJson(back, m, &error)) << back.constData();
        EXPECT_EQ(m.Texto, n.Texto);
        EXPECT_EQ(m.Numero, n.Numero);
    }
}

// Texts are copied in blocks while nothing in them needs an escape: a character that does (or one
// beyond ASCII), wherever it falls around a block's edge, is written as before and reads back the same,
// in a record and in a result table.
TEST(RestWire, TextsWithEscapesAtEveryPlaceReadBackTheSame) {
    const QString especiais[] = {QStringLiteral("\""), QStringLiteral("\\"), QStringLiteral("\n"),
                                 QString(QChar(1)),    QString(QChar(0x1f)), QString(QChar(0x7f)),
                                 QStringLiteral("é"),  QStringLiteral("€"),  QStringLiteral("😀")};
    for (const int tamanho : {0, 1, 7, 8, 9, 15, 16, 17, 33}) {
        QString base;
        for (int i = 0; i < tamanho; ++i)
            base += QLatin1Char(char('a' + i % 26));
        QStringList textos{base};
        for (const QString& e : especiais)
            for (const int onde : {0, tamanho / 2, tamanho})
                textos << QString(base).insert(onde, e);
        for (const QString& texto : textos) {
            TSQLNota n;
            n.Texto = texto;
            const QByteArray json = rest::recordToJson(n);
            TSQLNota m;
            QString error;
            ASSERT_TRUE(rest::recordFromJson(json, m, &error)) << json.constData();
            EXPECT_EQ(m.Texto, texto) << json.constData();
            orm::ResultTable t({orm::Column{QStringLiteral("Texto"), orm::FieldKind::Text}});
            t.appendRow()[0] = texto;
            auto lida = rest::tableFromJson(rest::tableToJson(t), nullptr, &error);
            ASSERT_TRUE(lida) << error.toStdString();
            EXPECT_EQ(lida->value(0, 0).toString(), texto);
        }
    }
    // The escapes themselves are the usual ones.
    TSQLNota n;
    n.Texto = QStringLiteral("0123456789\"abc\\\n") + QChar(1);
    EXPECT_TRUE(rest::recordToJson(n).contains(R"("Texto":"0123456789\"abc\\\n\u0001")"));
}

// A result table is read as the parser walks it: each column takes its field's kind (or, without
// a field, the kind of its first value that is not null), texts keep their escapes and integers
// above 2^53 their precision; anything that is not a result table is refused with its reason.
TEST(RestWire, ResultTablesReadWithTheirKindsAndMalformedOnesRefused) {
    const QByteArray json =
        R"({"fieldCount":7,"values":["ID","Texto","Numero","Lida","Quando","Valor","Extra",)"
        R"(1,"ação \"x\"\n\\\t\u0001/",7,true,"2025-02-28T10:20:30",2.5,9007199254740993,)"
        R"(2,null,-3,0,"",1,null],"rowCount":2})";
    QString error;
    auto t = rest::tableFromJson(json, &TSQLNota::Def(), &error);
    ASSERT_TRUE(t) << error.toStdString();
    ASSERT_EQ(t->rowCount(), 2);
    EXPECT_EQ(t->columns()[4].kind, orm::FieldKind::DateTime);
    EXPECT_EQ(t->columns()[6].kind, orm::FieldKind::Id);
    EXPECT_EQ(t->value(0, 0).toLongLong(), 1);
    EXPECT_EQ(t->value(0, 1).toString(), QStringLiteral("ação \"x\"\n\\\t\u0001/"));
    EXPECT_EQ(t->value(0, 2).typeId(), QMetaType::Int);
    EXPECT_EQ(t->value(0, 2).toInt(), 7);
    EXPECT_TRUE(t->value(0, 3).toBool());
    EXPECT_EQ(t->value(0, 4).toDouble(), orm::isoToDayCount(u"2025-02-28T10:20:30"));
    EXPECT_EQ(t->value(0, 5).toDouble(), 2.5);
    EXPECT_EQ(t->value(0, 6).toLongLong(), 9007199254740993LL);
    EXPECT_TRUE(t->value(1, 1).toString().isEmpty());
    EXPECT_EQ(t->value(1, 2).toInt(), -3);
    EXPECT_FALSE(t->value(1, 3).toBool());
    EXPECT_EQ(t->value(1, 4).toDouble(), 0.0);
    EXPECT_EQ(t->value(1, 5).typeId(), QMetaType::Double);
    EXPECT_EQ(t->value(1, 5).toDouble(), 1.0);
    EXPECT_TRUE(t->value(1, 6).isNull());

    // What the service writes reads back the same.
    auto again = rest::tableFromJson(rest::tableToJson(*t), &TSQLNota::Def(), &error);
    ASSERT_TRUE(again) << error.toStdString();
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 7; ++c)
            EXPECT_EQ(again->value(r, c), t->value(r, c)) << r << "," << c;
    // JSON has no infinity: such a real (SQLite keeps them) travels as null, and the rest of the
    // table stays readable.
    t->setValue(0, 5, std::numeric_limits<double>::infinity());
    const QByteArray comInfinito = rest::tableToJson(*t);
    auto lida = rest::tableFromJson(comInfinito, nullptr, &error);
    ASSERT_TRUE(lida) << comInfinito.constData() << ": " << error.toStdString();
    EXPECT_TRUE(lida->value(0, 5).isNull());
    EXPECT_EQ(lida->value(0, 6).toLongLong(), 9007199254740993LL);

    struct Caso {
        QByteArray json;
        const char* error;
    };
    const Caso ruins[] = {
        {"[1,2]", "malformed result table"},
        {R"({"fieldCount":2,"values":["a","b",1]})", "malformed result table"},
        {R"({"fieldCount":1,"values":["a",[1]]})", "malformed result table"},
        {R"({"fieldCount":1,"values":["a",{"b":1}]})", "malformed result table"},
        {R"({"fieldCount":1,"values":[1,2]})", "malformed result table"},
        {R"({"values":["a",1]})", "malformed result table"},
        {R"({"fieldCount":"1","values":["a",1]})", "malformed result table"},
        {R"({"fieldCount":1,"values":["a",1],"values":["a",2]})", "malformed result table"},
        {R"({"fieldCount":1,"values":["a",1])", "malformed JSON"},
        {R"({"fieldCount":1,"values":["a",1]} x)", "malformed JSON"},
        {"{\"x\":" + QByteArray(200, '[') + QByteArray(200, ']') + "}", "nested deeper"},
    };
    for (const Caso& c : ruins) {
        error.clear();
        EXPECT_EQ(rest::tableFromJson(c.json, nullptr, &error), nullptr) << c.json.constData();
        EXPECT_TRUE(error.contains(QLatin1String(c.error)))
            << c.json.constData() << ": " << error.toStdString();
    }
}

// Signatures are checked by programs of other versions: the signed text stays what it always was,
// each part preceded by its length and ':', the arguments sorted by name, the body by its SHA-256.
TEST(RestAuth, RequestSignatureKeepsItsForm) {
    const QByteArray key =
        QByteArray::fromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    const QByteArray body = QStringLiteral("{\"Texto\":\"ação\"}").toUtf8();
    const QByteArray expected =
        QMessageAuthenticationCode::hash("4:POST"
                                         "17:/root/Nota/ação"
                                         "6:params"
                                         "3:[1]"
                                         "5:where"
                                         "4:ID>?"
                                         "5:12345"
                                         "32:" +
                                             QCryptographicHash::hash(body, QCryptographicHash::Sha256),
                                         key, QCryptographicHash::Sha256);
    const rest::auth::Arguments args{{QStringLiteral("where"), QStringLiteral("ID>?")},
                                     {QStringLiteral("params"), QStringLiteral("[1]")}};
    EXPECT_EQ(rest::auth::requestSignature(key, "POST", QStringLiteral("/root/Nota/ação"), args, 12345, body)
                  .toHex(),
              expected.toHex());
    // No arguments, no body.
    EXPECT_EQ(rest::auth::requestSignature(key, "GET", QStringLiteral("/root/Nota/7"), {}, 1, QByteArray()),
              QMessageAuthenticationCode::hash(
                  "3:GET"
                  "12:/root/Nota/7"
                  "1:1"
                  "32:" +
                      QCryptographicHash::hash(QByteArray(), QCryptographicHash::Sha256),
                  key, QCryptographicHash::Sha256));
    // Keys shorter than the digest's block, as long as it, and longer (hashed first), with a body
    // that spans several blocks: the MAC is HMAC-SHA256 whatever the key.
    const QByteArray longo(300, 'b');
    for (const int size : {1, 32, 63, 64, 65, 200}) {
        QByteArray k(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            k[i] = static_cast<char>(i * 37 + 11);
        EXPECT_EQ(
            rest::auth::requestSignature(k, "PUT", QStringLiteral("/root/Nota/9"), {}, 77, longo).toHex(),
            QMessageAuthenticationCode::hash("3:PUT"
                                             "12:/root/Nota/9"
                                             "2:77"
                                             "32:" +
                                                 QCryptographicHash::hash(longo, QCryptographicHash::Sha256),
                                             k, QCryptographicHash::Sha256)
                .toHex())
            << size;
    }
}

TEST(RestAuth, ReplayedRequestsHaveNoSecondEffect) {
    Servico s;
    FaultProxy proxy(s.server->port());
    auto c = s.cliente(proxy.port());
    ASSERT_TRUE(c->connect());
    TSQLNota n;
    n.Texto = QStringLiteral("uma vez");
    ASSERT_EQ(c->add(n, true, false), 1);
    const QByteArray insert = proxy.recorded().mid(proxy.recorded().lastIndexOf("POST /root/Notas"));
    ASSERT_TRUE(insert.startsWith("POST /root/Notas"));

    // The same signed insert again: the first answer, and still one row.
    QByteArray answer;
    EXPECT_EQ(RawStatus(s.server->port(), insert, &answer), 201);
    EXPECT_TRUE(answer.contains("\"ID\":1"));
    EXPECT_EQ(s.db->count(TSQLNota::Def(), QString(), {}).value_or(-1), 1);

    // A read replayed, or a request whose body was changed, is refused.
    ASSERT_TRUE(c->retrieve(n, 1));
    const QByteArray get = proxy.recorded().mid(proxy.recorded().lastIndexOf("GET /root/Notas/1"));
    EXPECT_EQ(RawStatus(s.server->port(), get), 403);
    QByteArray forged = insert;
    forged.replace("uma vez", "outra x");
    EXPECT_EQ(RawStatus(s.server->port(), forged), 403);
    EXPECT_EQ(s.db->count(TSQLNota::Def(), QString(), {}).value_or(-1), 1);
}

TEST(RestAuth, AnExpiredOrDroppedSessionIsRenewedOnceForRequestsThatMayBeRepeated) {
    Servico s(1);
    auto c = s.cliente();
    ASSERT_TRUE(c->connect());
    TSQLNota n;
    n.Texto = QStringLiteral("um");
    ASSERT_GT(s.db->add(n, true, false), 0);
    // Expired: a read logs on again by itself and gets its row.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    TSQLNota lida;
    EXPECT_TRUE(c->retrieve(lida, n.ID)) << c->lastErrorText().toStdString();
    EXPECT_EQ(lida.Texto, QStringLiteral("um"));
    // Dropped: lists, counts, read-only queries, updates and deletes by ID are repeated too.
    s.server->dropAllSessions();
    EXPECT_EQ(c->count(TSQLNota::Def(), QString(), {}).value_or(-1), 1);
    s.server->dropAllSessions();
    EXPECT_TRUE(c->readOnlyQuery(QStringLiteral("select count(*) from Notas"), {}));
    s.server->dropAllSessions();
    lida.Texto = QStringLiteral("dois");
    EXPECT_TRUE(c->update(lida));
    EXPECT_EQ(s.server->sessionCount(), 1);
    // An insert is not repeated: the caller decides.
    s.server->dropAllSessions();
    TSQLNota nova;
    EXPECT_EQ(c->add(nova, true, false), 0);
    EXPECT_EQ(c->lastErrorText(), QString::fromLatin1(orm::kForbiddenText));
    // Within a transaction nothing is repeated: the transaction ended with its session.
    ASSERT_TRUE(c->connect());
    ASSERT_TRUE(c->transactionBegin());
    s.server->dropAllSessions();
    EXPECT_FALSE(c->update(lida));
    EXPECT_EQ(c->lastErrorText(), QString::fromLatin1(orm::kForbiddenText));
    EXPECT_FALSE(c->inTransaction());
    EXPECT_EQ(s.db->count(TSQLNota::Def(), QStringLiteral("Texto=?"), {QStringLiteral("dois")}).value_or(-1),
              1);
}

TEST(RestAuth, ThreadsRefusedTogetherLogOnOnce) {
    Servico s;
    FaultProxy proxy(s.server->port());
    auto c = s.cliente(proxy.port());
    ASSERT_TRUE(c->connect());
    s.server->dropAllSessions();
    std::vector<std::thread> ts;
    std::atomic<int> ok{0};
    for (int i = 0; i < 4; ++i)
        ts.emplace_back([&] {
            if (c->count(TSQLNota::Def(), QString(), {}))
                ++ok;
        });
    for (auto& t : ts)
        t.join();
    EXPECT_EQ(ok, 4);
    EXPECT_EQ(s.server->sessionCount(), 1);
    // One log-on is two requests to Auth.
    EXPECT_EQ(proxy.recorded().count("POST /root/Auth"), 2 + 2);
}

// A thread refused while another thread of the client logs on again (its log-on held in the
// proxy) waits for the new session instead of finding none and giving up.
TEST(RestAuth, AThreadRefusedWhileAnotherLogsOnWaitsForTheNewSession) {
    Servico s;
    FaultProxy proxy(s.server->port());
    auto c = s.cliente(proxy.port());
    ASSERT_TRUE(c->connect());
    s.server->dropAllSessions();
    const int antes = proxy.requests();
    // The first thread's read (refused) passes; the challenge of its new log-on waits in the proxy.
    proxy.script({FaultProxy::Act::Pass, FaultProxy::Act::HoldAnswer});
    std::atomic<bool> primeiro{false}, segundo{false}, segundoTerminou{false};
    std::thread t1([&] { primeiro = c->count(TSQLNota::Def(), QString(), {}).has_value(); });
    for (int i = 0; i < 1000 && proxy.held() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(proxy.held(), 1);
    std::thread t2([&] {
        segundo = c->count(TSQLNota::Def(), QString(), {}).has_value();
        segundoTerminou = true;
    });
    // The second thread's read reaches the server (and is refused) unless it gave up at once.
    for (int i = 0; i < 1000 && proxy.requests() < antes + 3 && !segundoTerminou; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    proxy.release();
    t1.join();
    t2.join();
    EXPECT_TRUE(primeiro);
    EXPECT_TRUE(segundo);
    EXPECT_EQ(s.server->sessionCount(), 1);
    EXPECT_EQ(proxy.recorded().count("POST /root/Auth"), 2 + 2);
}

TEST(RestTransactions, BatchIsAllOrNothing) {
    Servico s;
    auto c = s.cliente();
    ASSERT_TRUE(c->connect());
    orm::Batch b;
    TSQLNota n;
    n.Texto = QStringLiteral("a");
    b.add(n);
    TSQLNota fantasma;
    fantasma.ID = 55;
    b.update(fantasma);
    EXPECT_FALSE(c->sendBatch(b, nullptr));
    EXPECT_TRUE(c->lastErrorText().startsWith(QStringLiteral("409")));
    EXPECT_EQ(s.db->count(TSQLNota::Def(), QString(), {}).value_or(-1), 0);
}

TEST(RestTransactions, SecondWriterWaitsAndADroppedSessionRollsBack) {
    Servico s;
    auto a = s.cliente();
    auto b = s.cliente();
    ASSERT_TRUE(a->connect());
    ASSERT_TRUE(b->connect());

    ASSERT_TRUE(a->transactionBegin());
    EXPECT_TRUE(a->inTransaction());
    TSQLNota n;
    n.Texto = QStringLiteral("de A");
    ASSERT_GT(a->add(n, true, false), 0);

    std::atomic<bool> bEscreveu{false};
    std::thread outro([&] {
        TSQLNota m;
        m.Texto = QStringLiteral("de B");
        EXPECT_GT(b->add(m, true, false), 0) << b->lastErrorText().toStdString();
        bEscreveu = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(bEscreveu.load());
    ASSERT_TRUE(a->commit());
    outro.join();
    EXPECT_TRUE(bEscreveu.load());
    EXPECT_EQ(s.db->count(TSQLNota::Def(), QString(), {}).value_or(-1), 2);

    // A session that ends with its transaction open loses it.
    ASSERT_TRUE(a->transactionBegin());
    TSQLNota perdida;
    ASSERT_GT(a->add(perdida, true, false), 0);
    a->disconnect();
    EXPECT_EQ(b->count(TSQLNota::Def(), QString(), {}).value_or(-1), 2);
}

TEST(RestTransactions, ChangeHookSeesADeleteBeforeTheRowIsGone) {
    Servico s;
    QString visto;
    s.db->setChangeHook([&](orm::Change ch, const orm::TableDef&, qint64 id) {
        if (ch != orm::Change::Delete)
            return;
        TSQLNota n;
        if (s.db->retrieve(n, id))
            visto = n.Texto;
    });
    auto c = s.cliente();
    ASSERT_TRUE(c->connect());
    TSQLNota n;
    n.Texto = QStringLiteral("ainda aqui");
    const qint64 id = c->add(n, true, false);
    ASSERT_TRUE(c->remove(TSQLNota::Def(), id));
    EXPECT_EQ(visto, QStringLiteral("ainda aqui"));
}

TEST(RestSql, LongReadsAreAnsweredInFullAndShortOnesAsBefore) {
    // The service tries reads from outside under a short budget and hands the long ones to a
    // worker: both kinds answer in full, with their bound values.
    Servico s;
    auto c = s.cliente();
    ASSERT_TRUE(c->connect());
    TSQLNota n;
    n.Texto = QStringLiteral("ação \"citada\"");
    const qint64 id = c->add(n, true, false);
    const QString longa = QStringLiteral(
        "with recursive c(x) as (select 1 union all select x+1 from c where x<?) select count(*) from c");
    for (int vez = 0; vez < 2; ++vez) {
        auto t = c->readOnlyQuery(longa, {300000});
        ASSERT_TRUE(t) << c->lastErrorText().toStdString();
        EXPECT_EQ(t->value(0, 0).toLongLong(), 300000);
        auto curta =
            c->readOnlyQuery(QStringLiteral("select Texto, ? as n from Notas where ID=? and Texto=?"),
                             {qint64(9007199254740993), id, n.Texto});
        ASSERT_TRUE(curta) << c->lastErrorText().toStdString();
        ASSERT_EQ(curta->rowCount(), 1);
        EXPECT_EQ(curta->value(0, 0).toString(), n.Texto);
        EXPECT_EQ(curta->value(0, 1).toLongLong(), qint64(9007199254740993))
            << "no round trip through double";
        auto lista = c->select(TSQLNota::Def(), {},
                               QStringLiteral("ID in (with recursive c(x) as (select 1 union all select x+1 "
                                              "from c where x<?) select x from c) and ID=?"),
                               {300000, id});
        ASSERT_TRUE(lista) << c->lastErrorText().toStdString();
        EXPECT_EQ(lista->rowCount(), 1);
    }
}

TEST(RestSql, OutsideSqlIsReadOnlyAndNeverReadsTheAccounts) {
    Servico s;
    auto c = s.cliente();
    ASSERT_TRUE(c->connect());
    TSQLNota n;
    n.Texto = QStringLiteral("x");
    c->add(n, true, false);

    auto ok =
        c->readOnlyQuery(QStringLiteral("select count(*) as n, max(Texto) as t from Notas where ID>?"), {0});
    ASSERT_TRUE(ok) << c->lastErrorText().toStdString();
    EXPECT_EQ(ok->value(0, 0).toInt(), 1);
    EXPECT_EQ(ok->value(0, 1).toString(), QStringLiteral("x"));

    const char* consultas[] = {"delete from Notas", "update Notas set Texto='y'",
                               "select 1; delete from Notas", "select * from AuthUser",
                               "select LogonName from authuser"};
    for (const char* sql : consultas) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(c->readOnlyQuery(QString::fromLatin1(sql), {}), nullptr);
        EXPECT_TRUE(c->lastErrorText().startsWith(QStringLiteral("400")));
    }
    const char* condicoes[] = {"1=1; delete from Notas", "ID in (select ID from AuthUser)",
                               "Texto=(select PasswordHashHexa from AuthUser)"};
    for (const char* where : condicoes) {
        SCOPED_TRACE(where);
        EXPECT_EQ(c->select(TSQLNota::Def(), {}, QString::fromLatin1(where), {}), nullptr);
        EXPECT_FALSE(c->count(TSQLNota::Def(), QString::fromLatin1(where), {}));
    }
    EXPECT_EQ(s.db->count(TSQLNota::Def(), QString(), {}).value_or(-1), 1);
}

TEST(RestFaults, EachFailureGetsItsErrorText) {
    Servico s;
    FaultProxy proxy(s.server->port());
    auto c = s.cliente(proxy.port());
    c->setTimeouts(1000, 1500);
    ASSERT_TRUE(c->connect());
    TSQLNota n;

    proxy.script({FaultProxy::Act::Forbidden});
    EXPECT_EQ(c->add(n, true, false), 0);
    EXPECT_EQ(c->lastErrorText(), QString::fromLatin1(orm::kForbiddenText));

    proxy.script({FaultProxy::Act::Error500});
    EXPECT_FALSE(c->retrieve(n, 1));
    EXPECT_EQ(c->lastErrorText(), QStringLiteral("500 disco do servidor cheio"));

    proxy.script({FaultProxy::Act::Hang});
    EXPECT_EQ(c->add(n, true, false), 0);
    EXPECT_TRUE(c->lastErrorText().startsWith(QStringLiteral("request sent, no answer")))
        << c->lastErrorText().toStdString();

    proxy.stopListening();
    EXPECT_FALSE(c->retrieve(n, 1));
    EXPECT_TRUE(c->lastErrorText().startsWith(QString::fromLatin1(orm::kCannotConnectText)));
    proxy.startListening();
    EXPECT_EQ(c->count(TSQLNota::Def(), QString(), {}).value_or(-1), 0);
    EXPECT_TRUE(c->lastErrorText().isEmpty());
}

TEST(RestFaults, ALostAnswerToAnInsertLeavesExactlyOneRow) {
    Servico s;
    FaultProxy proxy(s.server->port());
    auto c = s.cliente(proxy.port());
    ASSERT_TRUE(c->connect());
    TSQLNota n;
    n.Texto = QStringLiteral("uma só");
    proxy.script({FaultProxy::Act::CloseAfterExecute});
    const qint64 id = c->add(n, true, false);
    // Either the client learnt nothing, or its transport sent the same request again and got the
    // first answer; never a second row.
    if (id == 0) {
        EXPECT_FALSE(c->lastErrorText().startsWith(QString::fromLatin1(orm::kCannotConnectText)));
    }
    EXPECT_EQ(s.db->count(TSQLNota::Def(), QString(), {}).value_or(-1), 1);

    // Dropped before the server saw it: sent again by the transport on a fresh connection, or
    // reported as lost; at most one row either way, and never "cannot connect".
    proxy.script({FaultProxy::Act::CloseBeforeRead});
    TSQLNota m;
    const qint64 id2 = c->add(m, true, false);
    if (id2 == 0) {
        EXPECT_FALSE(c->lastErrorText().startsWith(QString::fromLatin1(orm::kCannotConnectText)));
    }
    EXPECT_EQ(s.db->count(TSQLNota::Def(), QString(), {}).value_or(-1), id2 == 0 ? 1 : 2);
}

TEST(RestServices, MethodsAndInterfacesWithTheirContract) {
    Servico s;
    s.server->registerMethod(QStringLiteral("Eco"), [](const rest::Request& r) {
        return rest::Response::json("{\"usuario\":\"" + r.user.toUtf8() +
                                    "\",\"tamanho\":" + QByteArray::number(r.body.size()) + "}");
    });
    s.server->registerMethod(
        QStringLiteral("Aberto"), [](const rest::Request&) { return rest::Response::json("{}"); }, false);
    rest::InterfaceService versao{QStringLiteral("IVersao"), QStringLiteral("2016.03.29.11.15.06.833"), {}};
    versao.methods[QStringLiteral("PegaVersao")] = [](const rest::Request&) {
        return rest::Response::json("{\"result\":\"1.0\"}");
    };
    s.server->registerInterface(versao);

    auto c = s.cliente();
    EXPECT_TRUE(c->callMethod(QStringLiteral("Aberto"), "{}").has_value()); // no session needed
    EXPECT_FALSE(c->callMethod(QStringLiteral("Eco"), "{}").has_value());
    EXPECT_TRUE(c->lastErrorText().contains(QStringLiteral("Forbidden")));

    ASSERT_TRUE(c->connect());
    const auto eco = c->callMethod(QStringLiteral("Eco"), "abc");
    ASSERT_TRUE(eco);
    EXPECT_EQ(*eco, QByteArray("{\"usuario\":\"Admin\",\"tamanho\":3}"));
    EXPECT_TRUE(c->checkInterface(QStringLiteral("IVersao"), QStringLiteral("2016.03.29.11.15.06.833")));
    EXPECT_FALSE(c->checkInterface(QStringLiteral("IVersao"), QStringLiteral("2015.01.01.00.00.00.000")));
    EXPECT_TRUE(c->lastErrorText().contains(QStringLiteral("2016.03.29.11.15.06.833")));
    const auto v = c->callInterface(QStringLiteral("IVersao"), QStringLiteral("PegaVersao"), "[]");
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, QByteArray("{\"result\":\"1.0\"}"));
    EXPECT_FALSE(c->callInterface(QStringLiteral("IVersao"), QStringLiteral("Outro"), "[]"));
    EXPECT_TRUE(c->lastErrorText().startsWith(QStringLiteral("404")));
}

TEST(RestServices, AfterWorkRunsOnceAfterTheAnswerAndAResentWriteGetsTheAnswerAsSent) {
    Servico s;
    FaultProxy proxy(s.server->port());
    const QByteArray texto = QByteArray(20000, 'a') + "fim";
    std::atomic<int> depois{0};
    std::mutex m;
    std::weak_ptr<const QByteArray> guardado;
    s.server->registerMethod(QStringLiteral("Grande"), [&](const rest::Request&) {
        auto dados = std::make_shared<const QByteArray>(texto);
        {
            std::scoped_lock trava(m);
            guardado = dados;
        }
        rest::Response r;
        r.contentType = "application/octet-stream";
        r.body = *dados;
        r.afterSent = [&depois, dados] { ++depois; };
        return r;
    });
    auto c = s.cliente(proxy.port());
    ASSERT_TRUE(c->connect());
    const auto a = c->callMethod(QStringLiteral("Grande"), "{}");
    ASSERT_TRUE(a) << c->lastErrorText().toStdString();
    EXPECT_EQ(*a, texto);
    // The work runs once the answer is out, and what it holds is let go (the answer kept for a
    // resend does not keep it).
    auto livre = [&] {
        std::scoped_lock trava(m);
        return depois.load() == 1 && guardado.expired();
    };
    for (int i = 0; i < 200 && !livre(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(livre());

    // The same signed call again: the answer as it went the first time (deflated once), and the
    // work does not run again.
    const QByteArray chamada = proxy.recorded().mid(proxy.recorded().lastIndexOf("POST /root/Grande"));
    ASSERT_TRUE(chamada.startsWith("POST /root/Grande"));
    QTcpSocket sock;
    sock.connectToHost(QStringLiteral("127.0.0.1"), s.server->port());
    ASSERT_TRUE(sock.waitForConnected(2000));
    sock.write(chamada);
    QByteArray resposta;
    qsizetype fimCabecalho = -1, tamanho = -1;
    while ((fimCabecalho < 0 || resposta.size() < fimCabecalho + 4 + tamanho) &&
           sock.waitForReadyRead(2000)) {
        resposta += sock.readAll();
        fimCabecalho = resposta.indexOf("\r\n\r\n");
        if (fimCabecalho >= 0) {
            const QByteArray cabecalho = resposta.left(fimCabecalho).toLower();
            const qsizetype at = cabecalho.indexOf("content-length:");
            ASSERT_GE(at, 0);
            tamanho = cabecalho.mid(at + 15, cabecalho.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
        }
    }
    ASSERT_GE(fimCabecalho, 0);
    EXPECT_TRUE(resposta.startsWith("HTTP/1.1 200"));
    EXPECT_TRUE(resposta.left(fimCabecalho).toLower().contains("content-encoding: deflate"));
    QByteArray corpo = resposta.mid(fimCabecalho + 4);
    ASSERT_EQ(corpo.size(), tamanho);
    char prefixo[4];
    qToBigEndian(quint32(texto.size()), prefixo);
    EXPECT_EQ(qUncompress(QByteArray(prefixo, 4) + corpo), texto);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(depois.load(), 1);
}

TEST(RestTransactions, WaitingRequestsNeverHoldUpTheTransactionOwner) {
    Servico s;
    auto dono = s.cliente();
    ASSERT_TRUE(dono->connect());
    ASSERT_TRUE(dono->transactionBegin());
    // More waiting writers than there are workers.
    constexpr int kOutros = 40;
    std::vector<std::unique_ptr<rest::Client>> outros;
    for (int i = 0; i < kOutros; ++i) {
        outros.push_back(s.cliente());
        ASSERT_TRUE(outros.back()->connect());
    }
    std::atomic<int> feitos{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < kOutros; ++i)
        ts.emplace_back([&, i] {
            TSQLNota n;
            n.Numero = i;
            if (outros[size_t(i)]->add(n, true, false) > 0)
                ++feitos;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    TSQLNota minha;
    minha.Texto = QStringLiteral("do dono");
    EXPECT_GT(dono->add(minha, true, false), 0) << dono->lastErrorText().toStdString();
    EXPECT_TRUE(dono->commit()) << dono->lastErrorText().toStdString();
    for (auto& t : ts)
        t.join();
    EXPECT_EQ(feitos.load(), kOutros);
    EXPECT_EQ(s.db->count(TSQLNota::Def(), QString(), {}).value_or(-1), kOutros + 1);
}

namespace {

// A flag one thread raises and another waits for; the wait is bounded so that a fault fails the
// test instead of hanging it.
class Sinal {
public:
    void dispara() {
        std::lock_guard trava(m_);
        feito_ = true;
        cv_.notify_all();
    }
    bool espera() {
        std::unique_lock trava(m_);
        return cv_.wait_for(trava, std::chrono::seconds(20), [&] { return feito_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool feito_ = false;
};

// Waits for what another thread makes true, at most a few seconds.
template <class F> bool Ate(F condicao) {
    for (int i = 0; i < 1000 && !condicao(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condicao();
}

// A streamed answer: the stream in the answer and the producer, run once the headers are out.
rest::Response Fluxo(std::function<void(rest::ResponseStream&)> produz) {
    rest::Response r;
    r.contentType = "text/plain; charset=UTF-8";
    r.stream = std::make_shared<rest::ResponseStream>();
    r.afterSent = [fluxo = r.stream, produz = std::move(produz)] { produz(*fluxo); };
    return r;
}

// Sends raw bytes and reads one answer with a Content-Length: its head (lower case) and body.
bool RawAnswer(quint16 port, const QByteArray& request, QByteArray* cabecalho, QByteArray* corpo) {
    QTcpSocket sock;
    sock.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!sock.waitForConnected(2000))
        return false;
    sock.write(request);
    QByteArray resposta;
    qsizetype fim = -1, tamanho = -1;
    while ((fim < 0 || resposta.size() < fim + 4 + tamanho) && sock.waitForReadyRead(20000)) {
        resposta += sock.readAll();
        fim = resposta.indexOf("\r\n\r\n");
        if (fim >= 0) {
            *cabecalho = resposta.left(fim).toLower();
            const qsizetype at = cabecalho->indexOf("content-length:");
            if (at < 0)
                return false;
            tamanho =
                cabecalho->mid(at + 15, cabecalho->indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
        }
    }
    if (fim < 0 || resposta.size() != fim + 4 + tamanho)
        return false;
    *corpo = resposta.mid(fim + 4);
    return true;
}

} // namespace

// The headers and the first chunk reach the client while the producer still works (it waits for
// the client to have seen chunk 1 before it writes more); chunks arrive in their order, and a chunk
// far larger than the server's block whole; the last may come with the end. A stream written and
// finished before the answer is queued is sent as it is.
TEST(RestStreams, ChunksGoOutWhileTheProducerWorksInTheirOrderAndWhole) {
    Servico s;
    QByteArray grande;
    for (int i = 0; grande.size() < 300000; ++i)
        grande += QByteArray::number(i) + ',';
    Sinal viuPrimeiro;
    std::atomic<bool> esperouEmVao{false};
    s.server->registerMethod(QStringLiteral("Fluxo"), [&](const rest::Request&) {
        return Fluxo([&](rest::ResponseStream& f) {
            f.write(QByteArray("um|"));
            if (!viuPrimeiro.espera())
                esperouEmVao = true;
            f.write(QByteArray("dois|"));
            f.write(grande);
            f.write(QByteArray("|tres|"));
            f.finish(QByteArray("quatro"));
        });
    });
    s.server->registerMethod(QStringLiteral("Pronto"), [](const rest::Request&) {
        rest::Response r;
        r.stream = std::make_shared<rest::ResponseStream>();
        r.stream->write(QByteArray("a"));
        r.stream->write(QByteArray("b"));
        r.stream->finish(QByteArray("c"));
        return r;
    });
    auto c = s.cliente();
    ASSERT_TRUE(c->connect());

    QByteArray recebido;
    int pedacos = 0;
    ASSERT_TRUE(c->callMethodStreaming(QStringLiteral("Fluxo"), "{}", [&](QByteArrayView v) {
        recebido += v;
        ++pedacos;
        if (recebido.startsWith("um|"))
            viuPrimeiro.dispara();
        return true;
    })) << c->lastErrorText().toStdString();
    EXPECT_TRUE(c->lastErrorText().isEmpty());
    EXPECT_FALSE(esperouEmVao.load()) << "chunk 1 did not reach the client before the producer finished";
    EXPECT_TRUE(recebido == "um|dois|" + grande + "|tres|quatro") << "got " << recebido.size() << " bytes";
    EXPECT_GT(pedacos, 2);

    recebido.clear();
    ASSERT_TRUE(c->callMethodStreaming(QStringLiteral("Pronto"), "{}", [&](QByteArrayView v) {
        recebido += v;
        return true;
    })) << c->lastErrorText().toStdString();
    EXPECT_EQ(recebido, QByteArray("abc"));
}

// A streamed answer to a write is kept like any other: the same signed request sent again, once
// the stream has ended or while it still runs, gets the whole body in one piece, and the method
// does not run again. An error answer reads as callMethod reads it; a plain answer (deflated on
// the way) is handed over in one piece.
TEST(RestStreams, AResentWriteGetsTheWholeBodyAndPlainAnswersReadAsBefore) {
    Servico s;
    std::atomic<int> execucoes{0};
    Sinal reenviado;
    std::atomic<bool> esperar{false};
    std::mutex m;
    QByteArray chamada; // the signed request as it came, to send again
    s.server->registerMethod(QStringLiteral("Linhas"), [&](const rest::Request& r) {
        if (r.body != "{}")
            return rest::Response::error(422, QStringLiteral("entrada ruim"));
        ++execucoes;
        {
            std::scoped_lock trava(m);
            chamada = "POST " + r.path.toUtf8() +
                      " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-VD-Session: " + r.sessionHeader +
                      "\r\nX-VD-Counter: " + r.counterHeader + "\r\nX-VD-Signature: " + r.signatureHeader +
                      "\r\nAccept-Encoding: deflate\r\nContent-Length: " + QByteArray::number(r.body.size()) +
                      "\r\n\r\n" + r.body;
        }
        return Fluxo([&](rest::ResponseStream& f) {
            f.write(QByteArray("linha 0\n"));
            if (esperar)
                reenviado.espera();
            for (int i = 1; i < 60; ++i)
                f.write("linha " + QByteArray::number(i) + '\n');
            f.finish();
        });
    });
    const QByteArray plano = QByteArray(20000, 'p') + "fim";
    std::atomic<bool> pediuDeflate{false};
    s.server->registerMethod(QStringLiteral("Plano"), [&](const rest::Request& r) {
        pediuDeflate = r.acceptEncoding.contains("deflate");
        return rest::Response::json(plano);
    });
    QByteArray esperado;
    for (int i = 0; i < 60; ++i)
        esperado += "linha " + QByteArray::number(i) + '\n';

    auto c = s.cliente();
    ASSERT_TRUE(c->connect());
    for (const bool durante : {false, true}) {
        SCOPED_TRACE(durante ? "sent again while streaming" : "sent again after the end");
        esperar = durante;
        Sinal viuPrimeiro;
        QByteArray recebido;
        std::atomic<bool> ok{false};
        std::thread cliente([&] {
            ok = c->callMethodStreaming(QStringLiteral("Linhas"), "{}", [&](QByteArrayView v) {
                recebido += v;
                viuPrimeiro.dispara();
                return true;
            });
        });
        ASSERT_TRUE(viuPrimeiro.espera());
        if (!durante)
            cliente.join();
        QByteArray cabecalho, corpo;
        bool respondido = false;
        std::thread outro([&] {
            std::unique_lock trava(m);
            const QByteArray copia = chamada;
            trava.unlock();
            respondido = RawAnswer(s.server->port(), copia, &cabecalho, &corpo);
        });
        if (durante) {
            // The copy is on its way (it may still be in transit: then it is answered after the end
            // the same way, only not by waiting).
            reenviado.dispara();
            cliente.join();
        }
        outro.join();
        EXPECT_TRUE(ok.load()) << c->lastErrorText().toStdString();
        EXPECT_EQ(recebido, esperado);
        ASSERT_TRUE(respondido);
        EXPECT_TRUE(cabecalho.startsWith("http/1.1 200")) << cabecalho.constData();
        EXPECT_TRUE(cabecalho.contains("content-type: text/plain; charset=utf-8")) << cabecalho.constData();
        EXPECT_FALSE(cabecalho.contains("chunked"));
        EXPECT_EQ(corpo, esperado);
    }
    EXPECT_EQ(execucoes.load(), 2);

    bool chamado = false;
    EXPECT_FALSE(c->callMethodStreaming(QStringLiteral("Linhas"), "ruim", [&](QByteArrayView) {
        chamado = true;
        return true;
    }));
    EXPECT_FALSE(chamado);
    EXPECT_EQ(c->lastErrorText(), QStringLiteral("422 entrada ruim"));

    QList<QByteArray> pedacos;
    ASSERT_TRUE(c->callMethodStreaming(QStringLiteral("Plano"), "{}", [&](QByteArrayView v) {
        pedacos.append(v.toByteArray());
        return true;
    })) << c->lastErrorText().toStdString();
    ASSERT_EQ(pedacos.size(), 1);
    EXPECT_EQ(pedacos.first(), plano);
    EXPECT_TRUE(pediuDeflate.load()); // so it came deflated
}

// A client that stops reading in the middle (its receiver says no more) is seen by the server's
// stream as gone, even while the stream waits for its producer, and the server goes on serving.
// A producer that throws or lets go of its stream unfinished leaves the client with a failure,
// never a short success.
TEST(RestStreams, AStoppedClientCancelsTheStreamAndAFailedOneIsNeverAShortSuccess) {
    Servico s;
    Sinal fim;
    std::atomic<bool> viuCancelado{false};
    s.server->registerMethod(QStringLiteral("Longo"), [&](const rest::Request&) {
        return Fluxo([&](rest::ResponseStream& f) {
            f.write(QByteArray("um|"));
            viuCancelado = Ate([&] { return f.cancelled(); });
            f.write(QByteArray("perdido"));
            f.finish();
            fim.dispara();
        });
    });
    struct Caso {
        const char* nome;
        std::function<void(rest::ResponseStream&)> produz;
    };
    const Caso casos[] = {
        {"Lanca",
         [](rest::ResponseStream& f) {
             f.write(QByteArray("um|"));
             throw std::runtime_error("o produtor falhou");
         }},
        {"Abandona", [](rest::ResponseStream& f) { f.write(QByteArray("um|")); }},
    };
    for (const Caso& caso : casos)
        s.server->registerMethod(QString::fromLatin1(caso.nome),
                                 [produz = caso.produz](const rest::Request&) { return Fluxo(produz); });

    auto c = s.cliente();
    ASSERT_TRUE(c->connect());
    QByteArray recebido;
    EXPECT_FALSE(c->callMethodStreaming(QStringLiteral("Longo"), "{}", [&](QByteArrayView v) {
        recebido += v;
        return false;
    }));
    EXPECT_EQ(recebido, QByteArray("um|"));
    EXPECT_EQ(c->lastErrorText(), QStringLiteral("request sent, answer stopped by its receiver"));
    ASSERT_TRUE(fim.espera());
    EXPECT_TRUE(viuCancelado.load());

    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        recebido.clear();
        EXPECT_FALSE(c->callMethodStreaming(QString::fromLatin1(caso.nome), "{}", [&](QByteArrayView v) {
            recebido += v;
            return true;
        }));
        EXPECT_TRUE(c->lastErrorText().startsWith(QStringLiteral("request sent, no answer")))
            << c->lastErrorText().toStdString();
        // Seen as soon as the server ends it, not by the client giving up.
        EXPECT_FALSE(c->lastErrorText().contains(QStringLiteral("Timeout")))
            << c->lastErrorText().toStdString();
        EXPECT_TRUE(QByteArray("um|").startsWith(recebido)) << recebido.constData();
    }

    // The server goes on serving, streams and plain answers alike.
    s.server->registerMethod(QStringLiteral("Curto"), [](const rest::Request&) {
        return Fluxo([](rest::ResponseStream& f) {
            f.write(QByteArray("tudo"));
            f.finish();
        });
    });
    recebido.clear();
    EXPECT_TRUE(c->callMethodStreaming(QStringLiteral("Curto"), "{}", [&](QByteArrayView v) {
        recebido += v;
        return true;
    })) << c->lastErrorText().toStdString();
    EXPECT_EQ(recebido, QByteArray("tudo"));
    EXPECT_EQ(c->count(TSQLNota::Def(), QString(), {}).value_or(-1), 0);
}

// The server stops while a stream waits for its producer: a producer still writing sees the stream
// cancelled, a stream the method kept (never finished, let go only after the server is gone) is
// ended, and the client gets a failure; nothing hangs.
TEST(RestStreams, StoppingTheServerWhileAStreamWaitsForItsProducer) {
    for (const bool guarda : {false, true}) {
        SCOPED_TRACE(guarda ? "stream kept by the method" : "producer still writing");
        std::shared_ptr<rest::ResponseStream> guardado;
        Servico s;
        std::atomic<bool> viuCancelado{false};
        s.server->registerMethod(QStringLiteral("Espera"), [&](const rest::Request&) {
            rest::Response r;
            r.stream = std::make_shared<rest::ResponseStream>();
            r.stream->write(QByteArray("um|"));
            if (guarda)
                guardado = r.stream;
            else
                r.afterSent = [&viuCancelado, f = r.stream] {
                    viuCancelado = Ate([&] { return f->cancelled(); });
                };
            return r;
        });
        auto c = s.cliente();
        ASSERT_TRUE(c->connect());
        Sinal viuPrimeiro;
        std::atomic<bool> ok{true};
        std::thread cliente([&] {
            ok = c->callMethodStreaming(QStringLiteral("Espera"), "{}", [&](QByteArrayView) {
                viuPrimeiro.dispara();
                return true;
            });
        });
        ASSERT_TRUE(viuPrimeiro.espera());
        s.server->stop();
        cliente.join();
        EXPECT_FALSE(ok.load());
        if (guarda) {
            EXPECT_TRUE(guardado->cancelled());
            guardado->write(QByteArray("tarde"));
            guardado->finish();
        } else {
            EXPECT_TRUE(viuCancelado.load());
        }
    }
}

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Connections held open at once from 127.0.0.1 (plain sockets, no event loop).
struct Conexoes {
    std::vector<int> fds;
    explicit Conexoes(quint16 port, int n) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < n; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            timeval t{10, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
            if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                ADD_FAILURE() << "connection " << i << " failed: errno " << errno;
                if (fd >= 0)
                    ::close(fd);
                continue;
            }
            fds.push_back(fd);
        }
    }
    ~Conexoes() {
        for (const int fd : fds)
            ::close(fd);
    }
    // One GET on connection i; the whole answer (headers and body), or the error as "errno N".
    static QByteArray Pede(int fd) {
        const QByteArray req = "GET /root/TimeStamp HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        if (::send(fd, req.constData(), size_t(req.size()), MSG_NOSIGNAL) != req.size())
            return "errno " + QByteArray::number(errno);
        QByteArray all;
        char buf[4096];
        for (;;) {
            const qsizetype fim = all.indexOf("\r\n\r\n");
            if (fim >= 0) {
                const qsizetype p = all.toLower().indexOf("content-length:");
                const int len =
                    p >= 0 ? all.mid(p + 15, all.indexOf("\r\n", p) - p - 15).trimmed().toInt() : 0;
                if (all.size() >= fim + 4 + len)
                    return all;
            }
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n < 0)
                return "errno " + QByteArray::number(errno);
            if (n == 0)
                return all.isEmpty() ? QByteArray("closed") : all;
            all.append(buf, n);
        }
    }
};

std::unique_ptr<rest::Server> ServidorCom(orm::Database& db, int porEndereco) {
    rest::Server::Options o;
    o.bindAddress = QStringLiteral("127.0.0.1");
    o.port = 0;
    if (porEndereco > 0)
        o.maxConnectionsPerAddress = porEndereco;
    auto s = std::make_unique<rest::Server>(db, o);
    EXPECT_TRUE(s->start());
    return s;
}

} // namespace

// 256 connections open at once from one address are all served; beyond a per-address cap a
// connection is still accepted and answered with a clear 503 before it is closed (never a reset),
// and a connection made once others closed is served again.
TEST(RestConnections, ManyFromOneAddressAreServedAndBeyondTheCapGetAClearAnswer) {
    Servico base;
    {
        auto s = ServidorCom(*base.db, 0);
        Conexoes c(s->port(), 256);
        ASSERT_EQ(c.fds.size(), 256u);
        // Every connection asks once while all are open, then each again (kept alive).
        for (int volta = 0; volta < 2; ++volta)
            for (size_t i = 0; i < c.fds.size(); ++i) {
                const QByteArray r = Conexoes::Pede(c.fds[i]);
                ASSERT_TRUE(r.startsWith("HTTP/1.1 200"))
                    << "connection " << i << ": " << r.left(200).toStdString();
            }
    }
    {
        auto s = ServidorCom(*base.db, 4);
        Conexoes c(s->port(), 6);
        ASSERT_EQ(c.fds.size(), 6u);
        // Which two are beyond the cap depends on the order the server took them in.
        std::vector<int> servidas;
        int recusadas = 0;
        for (size_t i = 0; i < 6; ++i) {
            const QByteArray r = Conexoes::Pede(c.fds[i]);
            if (r.startsWith("HTTP/1.1 200")) {
                servidas.push_back(c.fds[i]);
                continue;
            }
            ++recusadas;
            EXPECT_TRUE(r.startsWith("HTTP/1.1 503")) << i << ": " << r.left(200).toStdString();
            EXPECT_TRUE(r.contains("too many connections from this address")) << r.toStdString();
            EXPECT_TRUE(r.toLower().contains("connection: close")) << r.toStdString();
        }
        ASSERT_EQ(servidas.size(), 4u);
        EXPECT_EQ(recusadas, 2);
        // The four within the cap go on being served; once two close, a new one is served too.
        EXPECT_TRUE(Conexoes::Pede(servidas[0]).startsWith("HTTP/1.1 200"));
        for (const int fd : {servidas[1], servidas[2]}) {
            c.fds.erase(std::find(c.fds.begin(), c.fds.end(), fd));
            ::close(fd);
        }
        for (int espera = 0; espera < 100; ++espera) {
            Conexoes nova(s->port(), 1);
            const QByteArray r = nova.fds.empty() ? QByteArray() : Conexoes::Pede(nova.fds[0]);
            if (r.startsWith("HTTP/1.1 200"))
                return;
            ASSERT_TRUE(r.startsWith("HTTP/1.1 503")) << r.toStdString();
            std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the closes reach the server
        }
        ADD_FAILURE() << "a connection after two closed was never served";
    }
}
