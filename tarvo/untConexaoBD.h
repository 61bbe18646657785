#pragma once
// O banco local da biblioteca (tarvo.db3 na pasta da biblioteca), aberto a cada chamada.
#include "tarvo/dbMensagens.h"
#include "tarvo/untServicos.h"

#include "platform/orm/Database.h"

#include <memory>
#include <optional>

namespace tarvo {

class TConexaoBancoDados {
public:
    // Abre (ou cria) o banco. Uma falha grava errobd.txt ao lado do banco com o passo que falhou
    // e a mensagem, e deixa o objeto sem banco (Aberto() falso).
    explicit TConexaoBancoDados(const QString& arquivoBancoDados);
    ~TConexaoBancoDados();

    bool Aberto() const { return db_ && db_->isOpen(); }
    const QString& Arquivo() const { return arquivo_; }
    orm::Database& Banco(); // lança ErroTarvo sem banco

    // Grava o blob de um campo da linha no arquivo; verdadeiro quando ambos deram certo.
    bool PegaBlob(const QString& tabela, qint64 idRegistro, const QString& salvarEm,
                  const QString& campoBlob);
    // Carrega a primeira mensagem do WHERE (com parâmetros); nullopt quando não há.
    std::optional<std::unique_ptr<TSQLMensagens>> Carrega(const QString& where,
                                                          const QVariantList& parametros);
    // Grava um retorno do serviço como nova mensagem e devolve o ID da linha. Um IDWeb já guardado
    // não é gravado de novo (devolve a linha existente).
    qint64 GravaRetorno(const TRetorno& retorno, const QString& pastaTemporaria);

private:
    QString arquivo_;
    std::unique_ptr<orm::Model> modelo_;
    std::unique_ptr<orm::Database> db_;
};

} // namespace tarvo
