#include "reports/logic/untSqlBuilderQueryLogica.h"

#include "common/untFuncoesGerais.h"

TSqlBuilderQueryLogica::TSqlBuilderQueryLogica(TModeloDados Modelo) : modelo_(std::move(Modelo)) {}

void TSqlBuilderQueryLogica::CarregaRelatorio(const QString& QueryTexto) {
    consulta_ = TConsulta::Le(QueryTexto.toUtf8());
    parametros_ = consulta_.Parametros;
    AtualizaParametros();
}

void TSqlBuilderQueryLogica::AtualizaParametros() {
    parametros_ = consulta_.BlocosParametros(modelo_, parametros_);
}

QString TSqlBuilderQueryLogica::TestaConsulta() const {
    return consulta_.GeraSQL(modelo_);
}

void TSqlBuilderQueryLogica::LimpaConsulta() {
    consulta_.Limpa();
    parametros_.clear();
}

void TSqlBuilderQueryLogica::Salva(const QString& Nome, const QString& Descricao,
                                   const QString& ParametrosEditados) {
    const QString sql = consulta_.GeraSQL(modelo_);
    parametros_ = ParametrosEditados;
    consulta_.Parametros = parametros_;
    sNomeAmigavel = Nome;
    sDescricao = Descricao;
    sParametros = parametros_;
    sSQL_Texto = sql;
    sQuery_Texto = QString::fromUtf8(consulta_.Grava());
}

// ---------------------------------------------------------------------------------------------

TDadosConsultaLogica::TDadosConsultaLogica(const QString& Parametros, const TModeloDados& Modelo)
    : modelo_(Modelo) {
    // Cada bloco vai da linha "Hash=" até a linha vazia.
    QString bloco;
    auto fecha = [&] {
        if (!bloco.trimmed().isEmpty())
            blocos_.push_back(LeBloco(bloco));
        bloco.clear();
    };
    for (QString linha : Parametros.split(u'\n')) {
        if (linha.endsWith(u'\r'))
            linha.chop(1);
        if (linha.isEmpty())
            fecha();
        else
            bloco += linha + QStringLiteral("\r\n");
    }
    fecha();
    for (int i = 0; i < int(blocos_.size()); ++i)
        if (!blocos_[size_t(i)].Param1_NomeCampo.isEmpty())
            itens_.push_back(i);
}

QStringList TDadosConsultaLogica::Itens() const {
    QStringList l;
    for (int i : itens_)
        l << blocos_[size_t(i)].Param1_NomeCampo;
    return l;
}

TCondicaoAux* TDadosConsultaLogica::Item(int Indice) {
    if (Indice < 0 || Indice >= int(itens_.size()))
        return nullptr;
    return &blocos_[size_t(itens_[size_t(Indice)])];
}

QStringList TDadosConsultaLogica::Tabelas() const {
    QStringList l;
    for (const TTabelaModelo& t : modelo_.Tabelas)
        l << t.Nome;
    return l;
}

QStringList TDadosConsultaLogica::CamposDaTabela(const QString& Tabela) const {
    QStringList l;
    if (const TTabelaModelo* t = modelo_.Tabela(Tabela))
        for (const TCampoModelo& c : t->Campos)
            l << c.Nome;
    return l;
}

QString TDadosConsultaLogica::Parametros() const {
    QString s;
    for (const TCondicaoAux& c : blocos_)
        s += EscreveBloco(c);
    return s;
}

int TDadosConsultaLogica::TipoDoTexto(const QString& Texto) {
    if (Texto == QStringLiteral("Texto"))
        return tcTexto;
    if (Texto == QStringLiteral("Data"))
        return tcData;
    if (Texto == QStringLiteral("Inteiro"))
        return tcInteiro;
    if (Texto == QStringLiteral("Real"))
        return tcReal;
    return -1;
}

QString TDadosConsultaLogica::TextoDoTipo(int Tipo) {
    switch (Tipo) {
    case tcTexto:
        return QStringLiteral("Texto");
    case tcData:
        return QStringLiteral("Data");
    case tcInteiro:
        return QStringLiteral("Inteiro");
    case tcReal:
        return QStringLiteral("Real");
    default:
        return QString();
    }
}

bool TDadosConsultaLogica::ConfereNome(const QString& Nome, QString* NomeFinal, QString* Erro) {
    static const QString proibidos = QStringLiteral("`~;:,.!@#$%^&*()_+ <>?\"'");
    for (const QChar c : Nome)
        if (proibidos.contains(c)) {
            *Erro = QStringLiteral(
                "Apenas letras sem acentuação e números podem ser usados no nome da consulta!!");
            return false;
        }
    *NomeFinal = TiraAcentos(Nome);
    return true;
}
