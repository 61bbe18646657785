// Serviços do VDesk_Servidor pela rede, contra o processo de verdade: serviços de método,
// interface IVersao, sessões e os gatilhos de exclusão vistos pelo serviço HTTP.
#include "servidor_teste.h"

#include "model/dbClientes.h"
#include "model/dbTickets.h"

#include <QDirIterator>
#include <QRandomGenerator>
#include <QUrl>

#include <sys/inotify.h>
#include <zip.h>

#include <thread>
#include <utility>
#include <vector>

namespace {

// Entradas de um serviço de método como pares nome=valor codificados como URL.
QByteArray Entradas(const std::vector<std::pair<const char*, QByteArray>>& pares) {
    // The value is percent-encoded but the name is not, so names must be plain text. A value "a
    // b&c" becomes a%20b%26c, and its '&' cannot be taken for the start of another entry.
    QByteArrayList partes;
    for (const auto& [nome, valor] : pares)
        partes << QByteArray(nome) + '=' + valor.toPercentEncoding();
    return partes.join('&');
}

// The two flags travel as the words True and False, in the same form as the text entries.
QByteArray PedidoArquivo(const QString& nome, bool comprime, bool binario) {
    return Entradas({{"NomeArquivo", nome.toUtf8()},
                     {"Comprime", comprime ? "True" : "False"},
                     {"Binario", binario ? "True" : "False"}});
}

// One zip entry after decompression, so that a test can compare dados directly with the file it
// asked for.
struct EntradaZip {
    QString nome;
    QByteArray dados;
};

// Entradas de um zip em memória; vazio quando não é um zip válido.
std::vector<EntradaZip> LeZip(const QByteArray& zipBytes) {
    std::vector<EntradaZip> entradas;
    zip_error_t erro;
    zip_error_init(&erro);
    // The 0 tells libzip not to free the buffer. It is not copied either, so zipBytes has to stay
    // alive until zip_close.
    zip_source_t* fonte = zip_source_buffer_create(zipBytes.constData(), zipBytes.size(), 0, &erro);
    // ZIP_CHECKCONS makes opening fail on an archive whose headers disagree, so a damaged download
    // comes back as an empty list.
    zip_t* z = fonte ? zip_open_from_source(fonte, ZIP_RDONLY | ZIP_CHECKCONS, &erro) : nullptr;
    // After a failed open the source still belongs to the caller and has to be freed here; after a
    // successful one zip_close releases it.
    if (!z) {
        if (fonte)
            zip_source_free(fonte);
        zip_error_fini(&erro);
        return entradas;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, i, 0, &st);
        // Sized from the declared length and filled with zeros, so an entry that cannot be opened
        // or read in full keeps zeros and does not match the random content expected of it.
        QByteArray dados(static_cast<qsizetype>(st.size), '\0');
        zip_file_t* f = zip_fopen_index(z, i, 0);
        if (f) {
            zip_fread(f, dados.data(), st.size);
            zip_fclose(f);
        }
        entradas.push_back({QString::fromUtf8(st.name), dados});
    }
    zip_close(z);
    zip_error_fini(&erro);
    return entradas;
}

// The seed is fixed, so equal sizes give equal bytes on each call. The tests rely on this when
// they build the expected content again instead of keeping it.
QByteArray BytesAleatorios(int n) {
    QByteArray b(n, '\0');
    QRandomGenerator gerador(20160329);
    for (char& c : b)
        c = static_cast<char>(gerador.bounded(256));
    return b;
}

} // namespace

// One server and one logged-on client serve the whole suite, so files and records left by one test
// are there for the next. A new test must not create the Arquivos folder, because the upload test
// first checks that it is missing.
class VDesk_Servidor_Servicos : public ::testing::Test {
protected:
    // Lays out the program folder before the server starts: a normal file, an empty one, one in a
    // subfolder, one just outside, and a link inside that points to the one outside.
    static void SetUpTestSuite() {
        raiz = new QTemporaryDir;
        servidor = new ServidorTeste(raiz->path(), QStringLiteral("srv"));
        const QString exe = servidor->pastaPrograma;
        GravaArquivo(exe + QStringLiteral("/VDesk_Cliente.exe"), programaCliente());
        GravaArquivo(exe + QStringLiteral("/vazio.txt"), QByteArray());
        GravaArquivo(exe + QStringLiteral("/sub/dentro.txt"), "dentro da pasta");
        GravaArquivo(exe + QStringLiteral("/../fora.txt"), "fora da pasta");
        // QFile::link takes the target first and the link's name second, so link-fora lies inside
        // the folder and leads out of it.
        QFile::link(exe + QStringLiteral("/../fora.txt"), exe + QStringLiteral("/link-fora"));
        servidor->gravaIniPadrao();
        ASSERT_TRUE(servidor->inicia()) << servidor->log().toStdString();
        // release hands the client over to the static pointer; TearDownTestSuite deletes it.
        cliente = servidor->cliente().release();
        ASSERT_TRUE(cliente->connect()) << cliente->lastErrorText().toStdString();
    }
    // The client goes before its server, and the server before the folder it works in. If set-up
    // stopped early, the pointers still null are harmless to delete.
    static void TearDownTestSuite() {
        delete cliente;
        delete servidor;
        delete raiz;
    }

    // 307,200 bytes, built anew on each call and equal each time because of the fixed seed.
    static QByteArray programaCliente() { return BytesAleatorios(300 * 1024); }
    static QString arquivos() { return servidor->pastaDados + QStringLiteral("/Arquivos"); }

    // Static because googletest runs the suite's set-up and tear-down without a fixture object,
    // while each test gets a new one.
    static inline QTemporaryDir* raiz = nullptr;
    static inline ServidorTeste* servidor = nullptr;
    static inline rest::Client* cliente = nullptr;
};

TEST_F(VDesk_Servidor_Servicos, PegaArquivoDoServidorNasQuatroCombinacoesDeComprimeEBinario) {
    const QByteArray original = programaCliente();
    for (const bool comprime : {false, true}) {
        for (const bool binario : {false, true}) {
            SCOPED_TRACE(testing::Message() << "Comprime " << comprime << ", Binario " << binario);
            // The client's program has random content, so bytes that were cut, changed or decoded
            // wrongly show up in the comparison with the original.
            const auto corpo =
                cliente->callMethod(QStringLiteral("PegaArquivoDoServidor"),
                                    PedidoArquivo(QStringLiteral("VDesk_Cliente.exe"), comprime, binario));
            ASSERT_TRUE(corpo) << cliente->lastErrorText().toStdString();
            QByteArray bytes = *corpo;
            // Undone in the reverse of the order in which the service applies them: Base64 is the
            // outer layer, so it comes off before the zip is opened. Decoding stops at the first
            // invalid character instead of skipping it.
            if (binario) {
                const auto decodificado =
                    QByteArray::fromBase64Encoding(bytes, QByteArray::AbortOnBase64DecodingErrors);
                ASSERT_TRUE(decodificado);
                bytes = *decodificado;
            }
            if (comprime) {
                const auto entradas = LeZip(bytes);
                ASSERT_EQ(entradas.size(), 1u);
                EXPECT_EQ(entradas[0].nome, QStringLiteral("VDesk_Cliente.exe"));
                EXPECT_TRUE(entradas[0].dados == original);
            } else {
                EXPECT_TRUE(bytes == original);
            }
        }
    }
}

TEST_F(VDesk_Servidor_Servicos, NomesQueSaemDaPastaOuArquivosVaziosDao404SemLerNada) {
    // The canonical path has no ".." left in it, so it also serves below as the plain absolute
    // name of a file outside the folder.
    const QString fora =
        QFileInfo(servidor->pastaPrograma + QStringLiteral("/../fora.txt")).canonicalFilePath();
    // Non-blocking, so that the read at the end returns at once when nothing happened instead of
    // waiting for an event.
    const int notifica = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(notifica, 0);
    // The watch follows the file itself and not the name used, so an open through link-fora or a
    // relative path would be reported too. It starts after set-up has written the file.
    ASSERT_GE(inotify_add_watch(notifica, QFile::encodeName(fora).constData(), IN_OPEN | IN_ACCESS), 0);

    // Covers parent folders with both kinds of slash, absolute paths, a link that leads out, an
    // empty name, an empty file, a missing one and a folder.
    const QString nomes[] = {
        QStringLiteral("../fora.txt"),
        QStringLiteral("..\\fora.txt"),
        QStringLiteral("sub/../../fora.txt"),
        fora,
        QStringLiteral("link-fora"),
        QStringLiteral("/etc/passwd"),
        QString(),
        QStringLiteral("vazio.txt"),
        QStringLiteral("nao-existe.txt"),
        QStringLiteral("sub"),
        // Só o primeiro nível da pasta do programa sai.
        QStringLiteral("sub/dentro.txt"),
    };
    // Both values of Comprime are tried, since a compressed answer has to read the file in order
    // to pack it.
    for (const QString& nome : nomes) {
        for (const bool comprime : {false, true}) {
            SCOPED_TRACE(testing::Message() << nome.toStdString() << " Comprime " << comprime);
            EXPECT_FALSE(cliente->callMethod(QStringLiteral("PegaArquivoDoServidor"),
                                             PedidoArquivo(nome, comprime, true)));
            EXPECT_TRUE(cliente->lastErrorText().startsWith(QStringLiteral("404")))
                << cliente->lastErrorText().toStdString();
        }
    }
    // As três entradas são obrigatórias.
    EXPECT_FALSE(
        cliente->callMethod(QStringLiteral("PegaArquivoDoServidor"),
                            Entradas({{"NomeArquivo", "VDesk_Cliente.exe"}, {"Comprime", "False"}})));
    EXPECT_TRUE(cliente->lastErrorText().startsWith(QStringLiteral("404")));

    char eventos[4096];
    // A negative result means that no event was waiting, so none of the requests opened or read
    // the file. The 404 answers alone would not show that.
    EXPECT_LT(::read(notifica, eventos, sizeof eventos), 0) << "o arquivo de fora da pasta foi aberto";
    ::close(notifica);
}

TEST_F(VDesk_Servidor_Servicos, OitoDownloadsComprimidosAoMesmoTempoChegamInteiros) {
    const QByteArray original = programaCliente();
    // Sized before the threads start and not resized afterwards: each thread writes its own
    // element, so no lock is needed.
    std::vector<std::optional<QByteArray>> respostas(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < respostas.size(); ++i)
        threads.emplace_back([&, i] {
            // i is captured by value because the loop goes on changing its own. All eight calls
            // share the one client and its session; odd numbers ask for Base64 as well.
            respostas[i] =
                cliente->callMethod(QStringLiteral("PegaArquivoDoServidor"),
                                    PedidoArquivo(QStringLiteral("VDesk_Cliente.exe"), true, i % 2 == 1));
        });
    // Joining comes before the first look at respostas, so the results are complete when they are
    // checked.
    for (auto& t : threads)
        t.join();
    for (size_t i = 0; i < respostas.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(respostas[i]);
        const QByteArray zipBytes = i % 2 == 1 ? QByteArray::fromBase64(*respostas[i]) : *respostas[i];
        const auto entradas = LeZip(zipBytes);
        ASSERT_EQ(entradas.size(), 1u);
        EXPECT_TRUE(entradas[0].dados == original);
    }
    // Os zips temporários de cada pedido não ficam para trás.
    EXPECT_TRUE(
        QDir(servidor->pastaTemp).entryList(QStringList{QStringLiteral("*.zip")}, QDir::Files).isEmpty());
    // Looks through the subfolders too, as a request may have made its zip in a folder of its own.
    QDirIterator it(servidor->pastaTemp, QStringList{QStringLiteral("*.zip")}, QDir::Files,
                    QDirIterator::Subdirectories);
    EXPECT_FALSE(it.hasNext());
}

TEST_F(VDesk_Servidor_Servicos, MandaArquivoParaServidorGravaSoDentroDaPastaArquivos) {
    // Needs no capture, because cliente is a static member of the fixture. The content goes
    // through Entradas, so arbitrary bytes survive as percent codes.
    auto manda = [](const QString& nome, const QByteArray& conteudo) {
        return cliente->callMethod(QStringLiteral("MandaArquivoParaServidor"),
                                   Entradas({{"NomeArquivo", nome.toUtf8()}, {"Conteudo", conteudo}}));
    };
    // A pasta Arquivos não é criada pelo serviço.
    EXPECT_FALSE(manda(QStringLiteral("nota.txt"), "x"));
    // The refused upload must not have created the folder as a side effect; the test creates it
    // itself right after.
    EXPECT_FALSE(QFileInfo::exists(arquivos()));
    ASSERT_TRUE(QDir().mkpath(arquivos()));

    // The explicit length of 14 keeps the zero byte; without it the array would end after "a". The
    // other bytes include invalid UTF-8 and the characters that separate or encode entries.
    const QByteArray bytes("a\0b\xff\xfe \xc3\xa7+&=%\r\n", 14);
    // The order counts: the second entry uses the name of the first and must leave "trocado" alone
    // in the file, although the first content was longer.
    const std::pair<QString, QByteArray> gravados[] = {
        {QStringLiteral("nota.txt"), bytes},
        {QStringLiteral("nota.txt"), "trocado"}, // um arquivo existente é trocado
        {QStringLiteral("Relatório ç.txt"), "acentos"},
        {QStringLiteral("vazio.bin"), QByteArray()},
    };
    for (const auto& [nome, conteudo] : gravados) {
        SCOPED_TRACE(nome.toStdString());
        const auto resposta = manda(nome, conteudo);
        ASSERT_TRUE(resposta) << cliente->lastErrorText().toStdString();
        // The answer to a successful upload is the stored name in UTF-8, accents included.
        EXPECT_EQ(QString::fromUtf8(*resposta), nome);
        EXPECT_TRUE(LeArquivo(arquivos() + u'/' + nome) == conteudo);
    }

    // Um link com o nome do alvo é trocado pelo arquivo; o destino do link fica como estava.
    const QString fora = servidor->pastaDados + QStringLiteral("/fora.txt");
    GravaArquivo(fora, "original");
    ASSERT_TRUE(QFile::link(fora, arquivos() + QStringLiteral("/link.txt")));
    // Writing through the link would change fora.txt outside the folder, so the checks look at
    // both ends: the target keeps "original" and the link's name now holds a regular file.
    ASSERT_TRUE(manda(QStringLiteral("link.txt"), "novo"));
    EXPECT_EQ(LeArquivo(fora), QByteArray("original"));
    EXPECT_FALSE(QFileInfo(arquivos() + QStringLiteral("/link.txt")).isSymLink());
    EXPECT_EQ(LeArquivo(arquivos() + QStringLiteral("/link.txt")), QByteArray("novo"));

    // Taken after the accepted uploads and before the refused ones, with hidden files included, so
    // that a leftover temporary file would also show in the comparison at the end.
    const QStringList antesArquivos =
        QDir(arquivos()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
    // "a..b" names no other folder and is refused all the same, so two dots are not accepted even
    // inside a name. The last content is 10,485,761 bytes, one more than 10 MiB.
    const std::pair<QString, QByteArray> recusados[] = {
        {QStringLiteral("../fora2.txt"), "x"},
        {QStringLiteral("sub/x.txt"), "x"},
        {QStringLiteral("sub\\x.txt"), "x"},
        {QStringLiteral(".."), "x"},
        {QString(), "x"},
        {QStringLiteral("a..b"), "x"},
        {QStringLiteral("grande.bin"), QByteArray(10 * 1024 * 1024 + 1, 'g')},
    };
    for (const auto& [nome, conteudo] : recusados) {
        SCOPED_TRACE(nome.toStdString());
        EXPECT_FALSE(manda(nome, conteudo));
        EXPECT_TRUE(cliente->lastErrorText().startsWith(QStringLiteral("404")))
            << cliente->lastErrorText().toStdString();
    }
    // Leaves out Conteudo, which differs from sending it empty: an empty content was accepted
    // above for vazio.bin.
    EXPECT_FALSE(cliente->callMethod(QStringLiteral("MandaArquivoParaServidor"),
                                     Entradas({{"NomeArquivo", "sem.txt"}})));
    // Nada com os nomes pedidos em lugar nenhum da pasta de dados. (A pasta de dados como um todo
    // não serve de comparação: o servidor ainda grava nela o que é seu enquanto termina de iniciar.)
    QDirIterator tudo(servidor->xdgDados,
                      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    // Compares bare names at any depth, so a file that landed in an unexpected folder is found as
    // well. On this platform a backslash may be part of a file name, hence sub\x.txt in the list.
    while (tudo.hasNext()) {
        const QString nome = QFileInfo(tudo.next()).fileName();
        for (const QString& pedido :
             {QStringLiteral("fora2.txt"), QStringLiteral("sub"), QStringLiteral("x.txt"),
              QStringLiteral("sub\\x.txt"), QStringLiteral("a..b"), QStringLiteral("grande.bin"),
              QStringLiteral("sem.txt")})
            EXPECT_NE(nome, pedido) << tudo.filePath().toStdString();
    }
    EXPECT_EQ(QDir(arquivos()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System), antesArquivos);
}

TEST_F(VDesk_Servidor_Servicos, SemSessaoOsServicosRespondem403) {
    // The client's update comes before anyone logs on: only the client's program and its signature.
    {
        const QByteArray corpo = PedidoArquivo(QStringLiteral("VDesk_Cliente.exe"), false, false);
        const QByteArray pedido = "POST /root/PegaArquivoDoServidor HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                  "Connection: close\r\nContent-Length: " +
                                  QByteArray::number(corpo.size()) + "\r\n\r\n" + corpo;
        EXPECT_EQ(StatusHttpCru(servidor->porta, pedido), 200);
        // The same service without a session answers 404 for another name, as it does for a file
        // that does not exist.
        const QByteArray banco = PedidoArquivo(QStringLiteral("V2.db3"), false, false);
        EXPECT_EQ(
            StatusHttpCru(servidor->porta, "POST /root/PegaArquivoDoServidor HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                           "Connection: close\r\nContent-Length: " +
                                               QByteArray::number(banco.size()) + "\r\n\r\n" + banco),
            404);
    }
    for (const char* servico :
         {"MandaArquivoParaServidor", "ResetaServidorRelatorios", "MesclaClientes", "GravaEmailsCliente"}) {
        SCOPED_TRACE(servico);
        // The entries do not fit these services, yet the answer has to be 403 and not the 404
        // given for bad entries: the session is judged first.
        const QByteArray corpo = PedidoArquivo(QStringLiteral("VDesk_Cliente.exe"), false, false);
        const QByteArray pedido = QByteArray("POST /root/") + servico +
                                  " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: " +
                                  QByteArray::number(corpo.size()) + "\r\n\r\n" + corpo;
        EXPECT_EQ(StatusHttpCru(servidor->porta, pedido), 403);
        // Uma sessão inventada também não serve.
        QByteArray forjado = pedido;
        // The three headers are put in ahead of the body, whose length does not change, so
        // Content-Length stays right.
        forjado.replace("Connection: close\r\n",
                        "Connection: close\r\nX-VD-Session: 1\r\nX-VD-Counter: 99\r\n"
                        "X-VD-Signature: 00\r\n");
        EXPECT_EQ(StatusHttpCru(servidor->porta, forjado), 403);
    }
    // The server's time is open to callers without a session, which shows that the refusals above
    // belong to those services and not to the connection.
    EXPECT_EQ(StatusHttpCru(servidor->porta,
                            "GET /root/TimeStamp HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"),
              200);
}

TEST_F(VDesk_Servidor_Servicos, InterfaceIVersaoEReinicioDosRelatorios) {
    // The accepted contract and the refused one below differ by one in their last group, so a near
    // match is not enough.
    EXPECT_TRUE(
        cliente->checkInterface(QStringLiteral("IVersao"), QStringLiteral("2026.12.18.07.00.00.000")));
    EXPECT_FALSE(
        cliente->checkInterface(QStringLiteral("IVersao"), QStringLiteral("2026.12.18.07.00.00.001")));
    // The contract of the clients that log on with the service account: told to update.
    EXPECT_FALSE(
        cliente->checkInterface(QStringLiteral("IVersao"), QStringLiteral("2016.03.29.11.15.06.833")));
    const auto versao = cliente->callInterface(QStringLiteral("IVersao"), QStringLiteral("PegaVersao"), "[]");
    ASSERT_TRUE(versao);
    // Compared byte for byte, so the spacing of the JSON and the text form of the version are part
    // of what clients may rely on.
    EXPECT_EQ(*versao, QByteArray("{\"result\":\"1.0\"}"));
    // Sem o serviço de relatórios não há o que reiniciar: a resposta vem vazia.
    const auto reinicio = cliente->callMethod(QStringLiteral("ResetaServidorRelatorios"), QByteArray());
    // The optional tells the two cases apart: it is empty when the call failed, but here it must
    // hold an answer with no bytes.
    ASSERT_TRUE(reinicio) << cliente->lastErrorText().toStdString();
    EXPECT_TRUE(reinicio->isEmpty());
}

TEST_F(VDesk_Servidor_Servicos, ApagarTicketOuClientePeloServicoApagaSuasLinhasDependentes) {
    // A failed count becomes -1, so it cannot pass as the 0 expected for deleted rows.
    auto conta = [](const orm::TableDef& t, const QString& where, const QVariantList& p) {
        return cliente->count(t, where, p).value_or(-1);
    };
    // Uses EXPECT because ASSERT returns without a value and cannot stand in a function that
    // returns the ID.
    auto adiciona = [](orm::Record& r) {
        const qint64 id = cliente->add(r, true, false);
        EXPECT_GT(id, 0) << cliente->lastErrorText().toStdString();
        return id;
    };

    // Two tickets with the same set of rows: the first will be deleted, and the second shows that
    // the deletion does not reach further.
    qint64 tickets[2];
    for (qint64& ticket : tickets) {
        TSQLTickets t;
        t.Assunto = QStringLiteral("Assunto");
        ticket = adiciona(t);
        TSQLTicketsItem item;
        item.ID_Ticket = static_cast<int>(ticket);
        const qint64 idItem = adiciona(item);
        TSQLTicketsHistorico h;
        h.ID_Ticket = static_cast<int>(ticket);
        h.Texto = QStringLiteral("histórico");
        const qint64 idHistorico = adiciona(h);
        // A pivot row links the ticket in Source to its item in Dest. It is a record of its own,
        // so the deletion has to clear it as well as the item.
        TSQLTicketsItemPivot pi;
        pi.Source = ticket;
        pi.Dest = idItem;
        adiciona(pi);
        TSQLTicketsHistoricoPivot ph;
        ph.Source = ticket;
        ph.Dest = idHistorico;
        adiciona(ph);
    }
    qint64 clientes[2];
    for (qint64& idCliente : clientes) {
        TSQLClientes c;
        c.Nome = QStringLiteral("Cliente");
        idCliente = adiciona(c);
        // Two e-mails for each client, each with its pivot row, so a deletion that stopped after
        // the first row would leave one behind.
        for (int i = 0; i < 2; ++i) {
            TSQLClientesEmails e;
            e.ID_Cliente = static_cast<int>(idCliente);
            e.Email = QStringLiteral("c%1@exemplo.com.br").arg(i);
            const qint64 idEmail = adiciona(e);
            TSQLClientesEmailsPivot p;
            p.Source = idCliente;
            p.Dest = idEmail;
            adiciona(p);
        }
    }

    // Just the parent records are removed here; the test sends no deletion for the rows that
    // depend on them.
    ASSERT_TRUE(cliente->remove(TSQLTickets::Def(), tickets[0])) << cliente->lastErrorText().toStdString();
    ASSERT_TRUE(cliente->remove(TSQLClientes::Def(), clientes[0])) << cliente->lastErrorText().toStdString();

    // coluna is the column that leads back to the parent, apagado and mantido are the IDs of the
    // deleted and the kept parent, and linhasDoMantido is how many rows the kept one must still
    // have.
    struct Caso {
        const orm::TableDef& tabela;
        const char* coluna;
        qint64 apagado, mantido;
        int linhasDoMantido;
    };
    const Caso casos[] = {
        {TSQLTicketsItem::Def(), "ID_Ticket", tickets[0], tickets[1], 1},
        {TSQLTicketsHistorico::Def(), "ID_Ticket", tickets[0], tickets[1], 1},
        {TSQLTicketsItemPivot::Def(), "Source", tickets[0], tickets[1], 1},
        {TSQLTicketsHistoricoPivot::Def(), "Source", tickets[0], tickets[1], 1},
        {TSQLClientesEmails::Def(), "ID_Cliente", clientes[0], clientes[1], 2},
        {TSQLClientesEmailsPivot::Def(), "Source", clientes[0], clientes[1], 2},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.tabela.tableName.toStdString());
        const QString where = QLatin1String(c.coluna) + QStringLiteral("=?");
        // Each table is asked twice: 0 rows for the deleted parent, and for the kept one 1 row per
        // ticket table or 2 per e-mail table.
        EXPECT_EQ(conta(c.tabela, where, {c.apagado}), 0);
        EXPECT_EQ(conta(c.tabela, where, {c.mantido}), c.linhasDoMantido);
    }
}
