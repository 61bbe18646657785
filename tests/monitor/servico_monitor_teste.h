// What the monitor's record-based tests share: the project's REST service on 127.0.0.1 over a
// temporary database, its client as the program's data module, the file store, the data folder
// (XDG_DATA_HOME), a folder for tsl.cfg, a scripted UI bridge and the internal messages sent.
#pragma once

#include "support/banco_teste.h"
#include "support/servico_teste.h"

#include "common/untComInt_Comum.h"
#include "common/untFuncoesGerais.h"
#include "common/untFuncoesSQL.h"
#include "model/dbModeloRemoto.h"
#include "server/untEntradaEmail_Servidor.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <memory>

class ServicoMonitorTeste : public BancoTeste {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(BancoTeste::SetUp());
        AjustesTeste::DefinePastaTslCfg(tmp.path());
        AjustesTeste::LimpaCachesNomes();
        ASSERT_NO_FATAL_FAILURE(servicoteste::Inicia(servidor, *db));
        // The store of received messages is a method service of the server program.
        RegistraEntradaEmail(*servidor, *db);
        cliente = NovaConexao();
        ASSERT_TRUE(cliente->connect());
        dm = std::make_unique<TModuloDadosRemoto>(*cliente);
        DefineModuloDados(dm.get());
        raiz = tmp.filePath(QStringLiteral("Arquivos"));
        QDir().mkpath(raiz);
        DefineProvedorLocalizacaoArquivos([this] { return raiz; });
        DefineCanalEventos([this](const QString& Dica, const QString& Texto) {
            TMensagem m;
            m.FromString(Texto);
            {
                QMutexLocker trava(&travaEventos);
                eventos << Dica + QLatin1Char('|') + Texto;
                anuncios << m;
            }
            AoAnuncio(m);
            return true;
        });
    }
    void TearDown() override {
        DefineCanalEventos({});
        DefineProvedorLocalizacaoArquivos({});
        DefineModuloDados(nullptr);
        AjustesTeste::DefinePastaTslCfg(QString());
        AjustesTeste::LimpaCachesNomes();
        BancoTeste::TearDown();
    }

    // Another connection to the service with the test account, not yet connected: another
    // program's session, or the one of a task on another thread.
    std::unique_ptr<rest::Client> NovaConexao() {
        return servicoteste::NovoCliente(*modelo, servidor->port());
    }

    // Called on the thread that sent each internal message, after it was recorded.
    virtual void AoAnuncio(const TMensagem&) {}

    // Valor of each internal message of the type sent so far, in order.
    QStringList Anunciados(const QString& tipo) {
        QMutexLocker trava(&travaEventos);
        QStringList valores;
        for (const TMensagem& m : std::as_const(anuncios))
            if (m.Tipo == tipo)
                valores << m.Valor;
        return valores;
    }

    void EscreveTslCfg(const QByteArray& Conteudo) {
        QFile f(tmp.filePath(QStringLiteral("tsl.cfg")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(Conteudo);
    }

    static QByteArray LeBytes(const QString& Arquivo) {
        QFile f(Arquivo);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<ausente>");
    }

    std::unique_ptr<rest::Server> servidor;
    std::unique_ptr<rest::Client> cliente;
    std::unique_ptr<TModuloDadosRemoto> dm;
    QString raiz;
    QMutex travaEventos;
    QStringList eventos;       // "dica|texto" of each internal message
    QList<TMensagem> anuncios; // the same messages, read back
};
