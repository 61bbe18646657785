#include "client/cases/logic/untConfiguracoesLogica.h"

#include "client/logic/dmDados_Cliente.h"
#include "common/untFuncoesGerais.h"
#include "model/dbCaixas.h"

struct TConfiguracoesLogica::TPedidoGravacao {
    std::shared_ptr<TSQLConfigUsuario> Usuario;
    QStringList CamposUsuario;
    std::shared_ptr<TSQLConfigGlobal> Global;
    QStringList CamposGlobal; // vazia: a linha global não é gravada
    bool Vazio() const { return CamposUsuario.isEmpty() && CamposGlobal.isEmpty(); }
};

namespace {

using TLinhas = TConfiguracoesLogica::TLinhas;

// A primeira linha da condição no registro; falso quando a leitura falhou. Achou diz se havia.
template <class T>
bool LePrimeira(orm::Rest& Dados, T& Registro, const QString& Where, const QVariantList& Params,
                bool& Achou) {
    std::unique_ptr<orm::ResultTable> t = Dados.select(T::Def(), {}, Where, Params);
    if (!t)
        return false;
    Registro.setFillTable(std::move(t));
    Achou = Registro.fillOne();
    return true;
}

// A abertura (pela conexão do trabalho que chama): a linha do usuário (criada quando falta), a
// global e as caixas da pesquisa.
TResultadoDe<TLinhas> LeAbertura(TSessaoCliente& Sessao, qint64 IDUsuario, const QString& Fonte,
                                 int FonteTamanho, const TSQLConfigGlobal& GlobalDaSessao) {
    orm::Rest& dados = ModuloDados().Dados();
    const QString oqueUsuario = QStringLiteral("Não foi possível ler as configurações do usuário");
    TLinhas l;
    l.Usuario = std::make_shared<TSQLConfigUsuario>();
    bool achou = false;
    const QString where = QStringLiteral("IDUsuario=? order by ID limit 1");
    if (!LePrimeira(dados, *l.Usuario, where, {IDUsuario}, achou))
        return FalhaDoServidor(oqueUsuario, dados.lastErrorText());
    if (!achou) {
        TSQLConfigUsuario nova;
        nova.IDUsuario = int(IDUsuario);
        nova.TimerRefresh = 5;
        nova.Fonte = Fonte;
        nova.FonteTamanho = FonteTamanho;
        l.LinhaCriada = dados.add(nova, true, false);
        if (l.LinhaCriada <= 0)
            return FalhaDoServidor(QStringLiteral("Não foi possível criar as configurações do usuário"),
                                   dados.lastErrorText());
        // Lida de novo: a primeira, se outra sessão do usuário criou uma ao mesmo tempo.
        if (!LePrimeira(dados, *l.Usuario, where, {IDUsuario}, achou))
            return FalhaDoServidor(oqueUsuario, dados.lastErrorText());
        if (!achou)
            return TResultado::Falha(oqueUsuario + u'!');
    }
    l.Global = std::make_shared<TSQLConfigGlobal>();
    if (!LePrimeira(dados, *l.Global, QStringLiteral("ID>0 order by ID limit 1"), {}, achou))
        return FalhaDoServidor(QStringLiteral("Não foi possível ler as configurações globais"),
                               dados.lastErrorText());
    if (!achou) {
        // Instalação sem a linha: a tela começa com os valores que a sessão usa; a linha nasce na
        // primeira mudança gravada.
        l.Global->copyFieldsFrom(GlobalDaSessao);
        l.Global->ID = 0;
    }
    std::unique_ptr<orm::ResultTable> t =
        dados.select(TSQLCaixas::Def(), {QStringLiteral("Grupo"), QStringLiteral("Nome")},
                     QStringLiteral("ID>0 order by grupo, nome"), {});
    if (!t)
        return FalhaDoServidor(QStringLiteral("Não foi possível ler as caixas"), dados.lastErrorText());
    TSQLCaixas caixa;
    caixa.setFillTable(std::move(t));
    while (caixa.fillOne())
        l.Caixas.append(TItemLista{caixa.ID, caixa.NomeComGrupo()});
    return l;
}

// Os campos em que Editado difere de Original.
QStringList Mudados(const TSQLRecordBase& Editado, const TSQLRecordBase& Original) {
    QStringList campos;
    for (const orm::FieldDef* f : Editado.tableDef().columns())
        if (f->name.compare(QLatin1String("ID"), Qt::CaseInsensitive) != 0 &&
            Editado.value(*f) != Original.value(*f))
            campos << f->name;
    return campos;
}

} // namespace

TConfiguracoesLogica::TConfiguracoesLogica(TSessaoCliente& Sessao, QObject* Dono)
    : QObject(Dono), sessao_(Sessao), trabalhos_(Sessao, this) {
    trabalhos_.Oque = QStringLiteral("Não foi possível gravar as configurações");
}

bool TConfiguracoesLogica::MostraGlobais() const {
    if (sessao_.Administrador())
        return true;
    return sessao_.GrupoAcessoAtivo && sessao_.GrupoAcessoAtivo->AcessaConfigGlobal;
}

void TConfiguracoesLogica::poeAbertura(const TLinhas& Linhas) {
    LinhaCriada = Linhas.LinhaCriada;
    Usuario.copyFieldsFrom(*Linhas.Usuario);
    usuarioOriginal_.copyFieldsFrom(*Linhas.Usuario);
    Global.copyFieldsFrom(*Linhas.Global);
    globalOriginal_.copyFieldsFrom(*Linhas.Global);
    caixas_ = Linhas.Caixas;
}

void TConfiguracoesLogica::AbreAsync(const QString& Fonte, int FonteTamanho) {
    TSessaoCliente* sessao = &sessao_;
    const qint64 usuario = sessao_.IDUsuario();
    auto global = std::make_shared<TSQLConfigGlobal>();
    global->copyFieldsFrom(sessao_.ConfigGlobal);
    trabalhos_.Roda<TLinhas>(
        QStringLiteral("abre"),
        [sessao, usuario, Fonte, FonteTamanho, global] {
            return LeAbertura(*sessao, usuario, Fonte, FonteTamanho, *global);
        },
        [this, Fonte, FonteTamanho](TResultadoDe<TLinhas> r) {
            if (r.Ok())
                poeAbertura(r.Valor());
            else
                MostraResultado(r, [this, Fonte, FonteTamanho] { AbreAsync(Fonte, FonteTamanho); });
            Q_EMIT Aberta(r);
        });
}

TConfiguracoesLogica::TPedidoGravacao TConfiguracoesLogica::pedido() const {
    TPedidoGravacao p;
    p.Usuario = std::make_shared<TSQLConfigUsuario>();
    p.Usuario->copyFieldsFrom(Usuario);
    p.CamposUsuario = Mudados(Usuario, usuarioOriginal_);
    p.Global = std::make_shared<TSQLConfigGlobal>();
    p.Global->copyFieldsFrom(Global);
    if (MostraGlobais())
        p.CamposGlobal = Mudados(Global, globalOriginal_);
    return p;
}

namespace {

// A gravação das duas linhas num lote só e a leitura de volta das que foram escritas (pela
// conexão do trabalho que chama).
TResultadoDe<TLinhas> GravaConfiguracoes(TSessaoCliente& Sessao,
                                         const std::shared_ptr<TSQLConfigUsuario>& Usuario,
                                         const QStringList& CamposUsuario,
                                         const std::shared_ptr<TSQLConfigGlobal>& Global,
                                         const QStringList& CamposGlobal) {
    orm::Rest& dados = ModuloDados().Dados();
    orm::Batch lote;
    if (!CamposUsuario.isEmpty())
        lote.update(*Usuario, CamposUsuario);
    const bool novaGlobal = !CamposGlobal.isEmpty() && Global->ID <= 0;
    if (novaGlobal)
        lote.add(*Global); // a instalação ainda não tem a linha: ela nasce com o que foi digitado
    else if (!CamposGlobal.isEmpty())
        lote.update(*Global, CamposGlobal);
    std::vector<qint64> ids;
    bool ok = false;
    QString erro;
    try {
        ok = dados.sendBatch(lote, &ids);
        if (!ok)
            erro = dados.lastErrorText();
    } catch (const std::exception& e) {
        erro = QString::fromUtf8(e.what());
    }
    if (!ok)
        return TResultado::Falha(QStringLiteral("Não foi possível gravar as configurações!\n\n") + erro,
                                 erro.contains(QLatin1String(orm::kCannotConnectText)));
    qint64 idGlobal = Global->ID;
    if (novaGlobal && !ids.empty())
        idGlobal = ids.back();
    // As linhas como ficaram guardadas (com as mudanças das outras sessões); uma leitura que
    // falha aqui deixa a tela com o que foi gravado.
    TLinhas lidas;
    bool achou = false;
    if (!CamposUsuario.isEmpty()) {
        auto u = std::make_shared<TSQLConfigUsuario>();
        if (LePrimeira(dados, *u, QStringLiteral("ID=?"), {Usuario->ID}, achou) && achou)
            lidas.Usuario = std::move(u);
    }
    if (!CamposGlobal.isEmpty()) {
        auto g = std::make_shared<TSQLConfigGlobal>();
        if (LePrimeira(dados, *g, QStringLiteral("ID=?"), {idGlobal}, achou) && achou) {
            lidas.Global = std::move(g);
        } else {
            lidas.Global = std::make_shared<TSQLConfigGlobal>();
            lidas.Global->copyFieldsFrom(*Global);
            lidas.Global->ID = idGlobal;
        }
    }
    return lidas;
}

} // namespace

void TConfiguracoesLogica::gravado(const TLinhas& Lidas, const TPedidoGravacao& Pedido) {
    // A tela passa a mostrar as linhas guardadas (com as mudanças das outras sessões).
    if (!Pedido.CamposUsuario.isEmpty()) {
        const TSQLConfigUsuario& u = Lidas.Usuario ? *Lidas.Usuario : *Pedido.Usuario;
        Usuario.copyFieldsFrom(u);
        usuarioOriginal_.copyFieldsFrom(u);
    }
    if (Lidas.Global) {
        Global.copyFieldsFrom(*Lidas.Global);
        globalOriginal_.copyFieldsFrom(*Lidas.Global);
    }
    if (MostraGlobais())
        sessao_.ConfigGlobal.copyFieldsFrom(Global);
    if (AplicaConfiguracoes)
        AplicaConfiguracoes();
}

bool TConfiguracoesLogica::SalvaAsync() {
    if (gravando_)
        return false;
    const TPedidoGravacao p = pedido();
    if (p.Vazio()) {
        gravado(TLinhas(), p);
        Q_EMIT Salvou(TResultado());
        return true;
    }
    gravando_ = true;
    Q_EMIT GravandoMudou(true);
    TSessaoCliente* sessao = &sessao_;
    // Sem assunto: a gravação pedida nunca é passada por outra.
    trabalhos_.Roda<TLinhas>(
        QString(),
        [sessao, p] {
            return GravaConfiguracoes(*sessao, p.Usuario, p.CamposUsuario, p.Global, p.CamposGlobal);
        },
        [this, p](TResultadoDe<TLinhas> r) {
            gravando_ = false;
            Q_EMIT GravandoMudou(false);
            if (r.Ok())
                gravado(r.Valor(), p);
            else
                MostraResultado(r);
            Q_EMIT Salvou(r);
        });
    return true;
}
