#include "client/cases/logic/untConfiguracoesLogica.h"

#include "client/logic/dmDados_Cliente.h"
#include "common/untFuncoesGerais.h"
#include "model/dbCaixas.h"

bool TConfiguracoesLogica::MostraGlobais() const {
    if (sessao_.Administrador())
        return true;
    return sessao_.GrupoAcessoAtivo && sessao_.GrupoAcessoAtivo->AcessaConfigGlobal;
}

bool TConfiguracoesLogica::Abre(const QString& Fonte, int FonteTamanho) {
    TEscopoSessao escopo(sessao_);
    const qint64 usuario = sessao_.IDUsuario();
    LinhaCriada = 0;
    {
        auto linha = TSQLConfigUsuario::CriaEPopula(QStringLiteral("IDUsuario=?"), {usuario});
        if (!linha->fillTable()) {
            Mensagem(QStringLiteral("Não foi possível ler as configurações do usuário!\n\n") +
                         ModuloDados().PegaUltimoErro(),
                     QStringLiteral("Erro"), MB_OK | MB_ICONERROR);
            return false;
        }
        if (!linha->fillOne()) {
            TSQLConfigUsuario nova;
            nova.IDUsuario = int(usuario);
            nova.TimerRefresh = 5;
            nova.Fonte = Fonte;
            nova.FonteTamanho = FonteTamanho;
            LinhaCriada = nova.Insere(true, false);
            if (LinhaCriada <= 0) {
                Mensagem(ModuloDados().PegaUltimoErro(), QStringLiteral("Erro"), MB_OK | MB_ICONERROR);
                return false;
            }
        }
    }
    auto linha = TSQLConfigUsuario::CriaEPopula(QStringLiteral("IDUsuario=? order by ID limit 1"), {usuario});
    if (!linha->fillOne()) {
        Mensagem(QStringLiteral("Não foi possível ler as configurações do usuário!"), QStringLiteral("Erro"),
                 MB_OK | MB_ICONERROR);
        return false;
    }
    Usuario.copyFieldsFrom(*linha);
    usuarioOriginal_.copyFieldsFrom(*linha);

    auto global = TSQLConfigGlobal::CriaEPopula(QStringLiteral("ID>0 order by ID limit 1"));
    if (global->fillOne()) {
        Global.copyFieldsFrom(*global);
        globalOriginal_.copyFieldsFrom(*global);
    } else {
        // Instalação sem a linha: a tela começa com os valores que a sessão usa; a linha nasce na
        // primeira mudança gravada.
        Global.copyFieldsFrom(sessao_.ConfigGlobal);
        Global.ID = 0;
        globalOriginal_.copyFieldsFrom(Global);
    }

    caixas_.clear();
    auto caixa = TSQLCaixas::CriaEPopula(QStringLiteral("ID>0 order by grupo, nome"), QVariantList(),
                                         QStringLiteral("ID,Grupo,Nome"));
    while (caixa->fillOne())
        caixas_.append(TItemLista{caixa->ID, caixa->NomeComGrupo()});
    return true;
}

bool TConfiguracoesLogica::GravaMudancas(TSQLRecordBase& Editado, TSQLRecordBase& Original) {
    std::vector<const orm::FieldDef*> mudados;
    for (const orm::FieldDef* f : Editado.tableDef().columns())
        if (Editado.value(*f) != Original.value(*f))
            mudados.push_back(f);
    if (mudados.empty())
        return true;
    if (Editado.ID <= 0) {
        // A instalação ainda não tem a linha: ela nasce com o que foi digitado.
        if (Editado.Insere(true, false) <= 0) {
            Mensagem(QStringLiteral("Não foi possível gravar as configurações!\n\n") +
                         ModuloDados().PegaUltimoErro(),
                     QStringLiteral("Erro"), MB_OK | MB_ICONERROR);
            return false;
        }
        Original.copyFieldsFrom(Editado);
        return true;
    }
    std::unique_ptr<TSQLRecordBase> atual(static_cast<TSQLRecordBase*>(Editado.tableDef().create()));
    atual->Popula(Editado.ID);
    if (atual->ID != Editado.ID) {
        Mensagem(QStringLiteral("As configurações não existem mais no servidor!"), QStringLiteral("Erro"),
                 MB_OK | MB_ICONERROR);
        return false;
    }
    for (const orm::FieldDef* f : mudados)
        atual->setValue(*f, Editado.value(*f));
    if (!atual->Salva()) {
        Mensagem(QStringLiteral("Não foi possível gravar as configurações!\n\n") +
                     ModuloDados().PegaUltimoErro(),
                 QStringLiteral("Erro"), MB_OK | MB_ICONERROR);
        return false;
    }
    // A tela passa a mostrar a linha guardada (com as mudanças das outras sessões).
    Editado.copyFieldsFrom(*atual);
    Original.copyFieldsFrom(*atual);
    return true;
}

bool TConfiguracoesLogica::Salva() {
    bool ok = true;
    {
        TEscopoSessao escopo(sessao_);
        ok = GravaMudancas(Usuario, usuarioOriginal_);
        if (ok && MostraGlobais()) {
            ok = GravaMudancas(Global, globalOriginal_);
            if (ok)
                sessao_.ConfigGlobal.copyFieldsFrom(Global);
        }
    }
    if (ok && AplicaConfiguracoes)
        AplicaConfiguracoes();
    return ok;
}
