#pragma once
// Base of the record classes, their attribute, the data-module interface every program provides,
// the model and the indexes.
#include "platform/orm/Database.h"
#include "platform/orm/Record.h"
#include "platform/orm/Rest.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <exception>
#include <initializer_list>
#include <memory>
#include <optional>

using TDateTime = orm::DateTime;

// Data-set field types of the attributes.
using TFieldType = orm::DataSetType;
inline constexpr TFieldType ftUnknown = orm::DataSetType::Unknown;
inline constexpr TFieldType ftString = orm::DataSetType::String;
inline constexpr TFieldType ftMemo = orm::DataSetType::Memo;
inline constexpr TFieldType ftInteger = orm::DataSetType::Integer;
inline constexpr TFieldType ftBoolean = orm::DataSetType::Boolean;
inline constexpr TFieldType ftFloat = orm::DataSetType::Float;
inline constexpr TFieldType ftDateTime = orm::DataSetType::DateTime;
inline constexpr TFieldType ftDate = orm::DataSetType::Date;
inline constexpr TFieldType ftTime = orm::DataSetType::Time;

// The attribute of a published record field: data-set name, caption, visible in search,
// data-set type and size. An empty caption shows the data-set name.
class TAtributos {
public:
    TAtributos(const QString& Nome, const QString& NomeAmigavel, bool VisivelNaPesquisa, TFieldType TipoCampo,
               int TamanhoString);
    explicit TAtributos(const orm::FieldMeta& m);

    QString NomeCampo;
    QString NomeAmigavel;
    bool VisivelEmPesquisa = false;
    TFieldType Tipo = ftUnknown;
    int Tamanho = 0;

    orm::FieldMeta meta() const;
};

// Declares a field's attribute in a class's field table: Atrib("Nome", "", true, ftString, 100).
inline orm::FieldMeta Atrib(const char* nome, const char* nomeAmigavel, bool visivel, TFieldType tipo,
                            int tamanho = 0) {
    return TAtributos(QString::fromUtf8(nome), QString::fromUtf8(nomeAmigavel), visivel, tipo, tamanho)
        .meta();
}
// The attribute of a field, when it carries one.
std::optional<TAtributos> AtributosDoCampo(const orm::FieldDef& campo);

// What the record operations need of the program's data module.
enum TRetornaUltimoErro { rueMensagem, rueString };

class IModuloDados {
public:
    virtual ~IModuloDados();
    virtual orm::Rest& Dados() = 0;
    virtual QString UltimoErro(TRetornaUltimoErro TipoRetorno) = 0;
    virtual QString PegaUltimoErro() = 0;
    virtual bool ConectaServidor() = 0;
};

// Installed once by each program (and by tests); the record operations reach it globally.
void DefineModuloDados(IModuloDados* modulo);
IModuloDados& ModuloDados();
// Uma operação da conexão que falhou (Ok falso) vira std::runtime_error "Oque: erro", com o erro da
// conexão (ou o último erro do módulo quando a conexão não tem texto).
void ConfereDados(bool Ok, const QString& Oque);

// While it lives, the record operations of the calling thread go to the given data module instead
// of the program's (a background task working over a connection of its own). Scopes nest.
class TModuloDadosDaThread {
public:
    explicit TModuloDadosDaThread(IModuloDados& modulo);
    ~TModuloDadosDaThread();
    TModuloDadosDaThread(const TModuloDadosDaThread&) = delete;
    TModuloDadosDaThread& operator=(const TModuloDadosDaThread&) = delete;

private:
    IModuloDados* anterior_;
};

// The data module of a program that owns its database: the operations run in-process and have
// no transport error.
class TModuloDadosEmProcesso : public IModuloDados {
public:
    explicit TModuloDadosEmProcesso(orm::Rest& dados) : dados_(dados) {}
    orm::Rest& Dados() override { return dados_; }
    QString UltimoErro(TRetornaUltimoErro) override { return QString(); }
    QString PegaUltimoErro() override { return QString(); }
    bool ConectaServidor() override { return true; }

private:
    orm::Rest& dados_;
};

// Raised by SalvaCampoEnumerado of a class that does not provide it.
class ESemSalvaCampoEnumerado : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TSQLRecordBase : public orm::Record {
public:
    // WHERE text of the last load, for messages and RecordCount.
    QString cFillPrepareWhere;

    // Loads (the CriaEPopula constructors of every class call these).
    void Popula(const QString& aSQLWhere, const QString& Campos = QString());
    void Popula(const QString& aSQLWhere, const QVariantList& ParamsSQLWhere,
                const QString& Campos = QString());
    void Popula(qint64 ID);

    qint64 Insere(bool EnviaDados, bool ForcaID);
    bool Salva();
    bool Apaga(qint64 ID);
    bool Associa(const QString& Campo, qint64 IdMestre, qint64 IdDetalhe);
    // The same link as Associa, as an operation of a batch the caller sends.
    void AssociaNoLote(orm::Batch& Lote, const QString& Campo, qint64 IdMestre, qint64 IdDetalhe) const;
    void Ordena(const QStringList& Campos, const std::vector<bool>& Asc);
    void Ordena(const QString& ACampo, bool AAsc);
    qint64 RecordCount(const QString& SQLPrepare = QString());

    // The loaded rows (from the cursor on) as a data set: "ID", then one column per field with an
    // attribute whose type is not ftUnknown.
    orm::ResultTable RecordToClientDataSet();
    // Writes every row of a data set through this record (saved by ID, or inserted when the ID
    // is 0); the ID of the last row written (0 when it failed or there were no rows).
    qint64 ClientDataSetToRecord(const orm::ResultTable& Dados);

    // Decision after each attempt: true = stop, false = repeat.
    bool RetornoServidorOK();
    // Shows the exception's message (when not empty); always true (stop).
    bool TrataRetornoErro(const std::exception& E);

    // Sets an enumerated field from its identifier; classes with enumerated fields override it.
    virtual void SalvaCampoEnumerado(const QString& Campo, const QString& Valor, const orm::FieldDef& Rtti);

    // How many attempts that raise an exception an operation makes before it gives up.
    static constexpr int MaxTentativasComExcecao = 3;
    // How many times a refused session is re-established within one operation.
    static constexpr int MaxReconexoesForbidden = 3;

protected:
    // For the classes' SalvaCampoEnumerado: the fields they handle, in order.
    void SalvaCampoEnumeradoDe(std::initializer_list<const char*> campos, const QString& Campo,
                               const QString& Valor, const orm::FieldDef& Rtti);

private:
    // The attempt loop of the loads by WHERE text.
    void CarregaResultado(const QString& Campos);

    QString whereSql_;         // the WHERE text as run (placeholders kept)
    QVariantList whereParams_; // its bound values
    int reconexoes_ = 0;       // refused sessions re-established in the current operation
};

// Loading constructors and the class's field table.
#define REGISTRO(Cls)                                                                                        \
    ORM_RECORD(Cls)                                                                                          \
public:                                                                                                      \
    static std::unique_ptr<Cls> CriaEPopula(const QString& aSQLWhere, const QString& Campos = QString()) {   \
        auto r = std::make_unique<Cls>();                                                                    \
        r->Popula(aSQLWhere, Campos);                                                                        \
        return r;                                                                                            \
    }                                                                                                        \
    static std::unique_ptr<Cls> CriaEPopula(const QString& aSQLWhere,                                        \
                                            std::initializer_list<QVariant> Params,                          \
                                            const QString& Campos = QString()) {                             \
        auto r = std::make_unique<Cls>();                                                                    \
        r->Popula(aSQLWhere, QVariantList(Params), Campos);                                                  \
        return r;                                                                                            \
    }                                                                                                        \
    static std::unique_ptr<Cls> CriaEPopula(const QString& aSQLWhere, const QVariantList& Params,            \
                                            const QString& Campos = QString()) {                             \
        auto r = std::make_unique<Cls>();                                                                    \
        r->Popula(aSQLWhere, Params, Campos);                                                                \
        return r;                                                                                            \
    }                                                                                                        \
    static std::unique_ptr<Cls> CriaEPopula(qint64 ID) {                                                     \
        auto r = std::make_unique<Cls>();                                                                    \
        r->Popula(ID);                                                                                       \
        return r;                                                                                            \
    }                                                                                                        \
                                                                                                             \
private:

// The 29 record classes in model order, URI root "root"; the caller owns it.
orm::Model* CriaModeloDB();

// The e-mail folders' counters (tables ContagemItens and ContagemLidos, kept exact by triggers in the
// transaction that writes the items): made and filled when missing; the model runs it after
// creating its tables.
void CriaContadoresPastas(orm::Database& Dados);

// Creates the indexes when missing (server, at every start). A unique index that cannot be built
// (rows already break it) is logged.
void CriaIndices(orm::Database& Dados);

// Index list, in creation order (table, fields, unique).
struct TIndice {
    const char* Tabela;
    QStringList Campos;
    bool Unico;
    QString Nome() const;
};
const std::vector<TIndice>& IndicesDoModelo();
