/*
 * Decides whether someone may save or delete a user, an access group or the global settings,
 * answering with a refusal or an empty optional. The RecusaGravacao functions let an administrator
 * through first, then stop at the first broken rule, so the order of the tests picks the message.
 * Screen rights are compared by scanning the rights text for screen numbers and asking each group
 * for its rights there; additional permissions go through the table definition and reports through
 * ID lists. User rules weigh a whole group against the writer's, while group rules weigh only what
 * the new row adds.
 */
#include "model/untRegrasAdministracao.h"

#include "common/untFuncoesGerais.h"

#include <QRegularExpression>

namespace {

// A filled optional means "refused"; the functions below return std::nullopt when the write may go
// on.
std::optional<TRecusaRegra> Recusa(const QString& Texto, const QString& Campo = QString()) {
    return TRecusaRegra{Texto, Campo};
}

// As permissões adicionais de um grupo.
const QStringList& Permissoes() {
    // These must match field names in TSQLGruposAcesso::Def(): the loops look each one up with
    // def.field() and pass over a name that finds nothing.
    static const QStringList permissoes{
        QStringLiteral("AcessaConfigGlobal"), QStringLiteral("Clientes_AcessaAtendimento"),
        QStringLiteral("Emails_PodeDesignar"), QStringLiteral("Emails_PodeLimparSPAM"),
        QStringLiteral("Emails_PodeLimparLixeira")};
    return permissoes;
}

} // namespace

// For example, "<12@" followed later by "<7@" and another "<12@" gives 12, 7.
QList<int> TelasDoTexto(const QString& AcessaTelas) {
    static const QRegularExpression bloco(QStringLiteral("<(\\d+)@"));
    QList<int> telas;
    for (auto it = bloco.globalMatch(AcessaTelas); it.hasNext();) {
        bool ok = false;
        const int id = it.next().captured(1).toInt(&ok);
        // toInt() fails on digits too large for an int, and such a number is left out.
        if (ok && !telas.contains(id))
            telas.append(id);
    }
    return telas;
}

// One-directional: rights that Meu has beyond Outro do not count, and two equal groups give false.
// If Outro grants acAcessa and acAltera on screen 5 and Meu only acAcessa, acAltera makes it true.
bool GrupoDaMaisQue(const TSQLGruposAcesso& Outro, const TSQLGruposAcesso& Meu) {
    static const TAcesso acessos[] = {acAcessa, acInclui, acAltera, acApaga};
    for (const int tela : TelasDoTexto(Outro.AcessaTelas)) {
        const TAcessos dele = Outro.AcessosATela(tela);
        const TAcessos proprio = Meu.AcessosATela(tela);
        for (TAcesso a : acessos)
            if (dele.contains(a) && !proprio.contains(a))
                return true;
    }
    const orm::TableDef& def = TSQLGruposAcesso::Def();
    for (const QString& p : Permissoes())
        if (const orm::FieldDef* f = def.field(p); f && Outro.value(*f).toBool() && !Meu.value(*f).toBool())
            return true;
    for (const qint64 r : IDsDaLista(Outro.Relatorios))
        if (!ContemID(r, Meu.Relatorios))
            return true;
    return false;
}

std::optional<TRecusaRegra> RecusaGravacaoUsuario(const TQuemGrava& Quem, const TSQLUsuarios* Guardado,
                                                  const TSQLUsuarios* Nova, const TLeGrupo& GrupoDe) {
    if (Quem.Administrador)
        return std::nullopt;
    // With no stored row this is false, so including a user already marked as administrator is
    // refused by the next test.
    const bool eraAdministrador = Guardado && Guardado->Administrador;
    if (Nova && Nova->Administrador != eraAdministrador)
        return Recusa(QStringLiteral("Somente um administrador pode marcar ou desmarcar um usuário como "
                                     "administrador do sistema!"),
                      QStringLiteral("Administrador"));
    // Reached only when the row is being deleted or keeps its administrator mark; a deletion has
    // no field to focus, hence the empty name.
    if (eraAdministrador)
        return Recusa(QStringLiteral("Somente um administrador pode alterar ou apagar um administrador do "
                                     "sistema!"),
                      Nova ? QStringLiteral("Administrador") : QString());
    // The ID > 0 test keeps a row without an ID from matching a writer whose ID is still the
    // default 0.
    if (Guardado && Nova && Guardado->ID > 0 && Guardado->ID == Quem.ID && Nova->IDGrupo != Guardado->IDGrupo)
        return Recusa(QStringLiteral("Você não pode trocar o seu próprio grupo de acesso!"),
                      QStringLiteral("IDGrupo"));
    // O grupo em que o usuário fica, quando ele entra nele agora ou recebe uma senha nova: quem o põe
    // lá ou lhe dá a senha entraria como ele.
    const bool senhaNova = Nova && !Nova->Senha.isEmpty() && (!Guardado || Nova->Senha != Guardado->Senha);
    // The group is read only when it matters. Renaming a user of group 4 skips this, while moving
    // him from 4 to 6, or giving him a different non-empty password, has his resulting group
    // checked. The writer's own group needs no comparison.
    if (GrupoDe && Nova && Nova->IDGrupo > 0 && !(Quem.Grupo && Nova->IDGrupo == Quem.Grupo->ID) &&
        (!Guardado || Nova->IDGrupo != Guardado->IDGrupo || senhaNova)) {
        TSQLGruposAcesso grupo;
        // GrupoDe must run first, since it fills grupo. A writer without a group has nothing to
        // compare with, so any group that was found is refused.
        if (GrupoDe(Nova->IDGrupo, grupo) && (!Quem.Grupo || GrupoDaMaisQue(grupo, *Quem.Grupo)))
            return Recusa(QStringLiteral("Você não pode gravar um usuário de um grupo de acesso com "
                                         "direitos que o seu grupo não tem!"),
                          QStringLiteral("IDGrupo"));
    }
    return std::nullopt;
}

std::optional<TRecusaRegra> RecusaGrupoProprio(const TQuemGrava& Quem, qint64 IDGrupo) {
    if (Quem.Administrador)
        return std::nullopt;
    if (!Quem.Grupo)
        return Recusa(QStringLiteral("Seu usuário não tem permissão para editar os registros!"));
    // A group not yet saved has ID 0 and so is never taken for the writer's own.
    if (IDGrupo > 0 && IDGrupo == Quem.Grupo->ID)
        return Recusa(QStringLiteral("Você não pode alterar o seu próprio grupo de acesso!"));
    return std::nullopt;
}

std::optional<TRecusaRegra> RecusaGravacaoGrupo(const TQuemGrava& Quem, const TSQLGruposAcesso* Guardado,
                                                const TSQLGruposAcesso* Novo,
                                                const std::function<QString(int)>& NomeTela) {
    if (Quem.Administrador)
        return std::nullopt;
    // Both rows are checked, so the writer's own group is caught whether its ID is in the stored
    // row or in the new one.
    for (const TSQLGruposAcesso* linha : {Guardado, Novo})
        if (linha)
            if (auto r = RecusaGrupoProprio(Quem, linha->ID))
                return r;
    // A deletion grants nothing, so the own-group rule above is all it has to pass.
    if (!Novo)
        return std::nullopt;
    if (!Quem.Grupo)
        return Recusa(QStringLiteral("Seu usuário não tem permissão para editar os registros!"));
    const TSQLGruposAcesso& meu = *Quem.Grupo;
    // Só o que é novo na linha precisa estar no próprio grupo: o que ela já tinha fica.
    static const TAcesso acessos[] = {acAcessa, acInclui, acAltera, acApaga};
    for (const int tela : TelasDoTexto(Novo->AcessaTelas)) {
        const TAcessos novo = Novo->AcessosATela(tela);
        // Without a stored row nothing was there before, so every right in the new one counts as
        // added. With acAcessa stored, acAcessa and acApaga in the new row and only acAcessa in
        // the writer's group, acApaga is refused; taking rights away is not checked.
        const TAcessos antes = Guardado ? Guardado->AcessosATela(tela) : TAcessos();
        const TAcessos proprio = meu.AcessosATela(tela);
        for (TAcesso a : acessos)
            if (novo.contains(a) && !antes.contains(a) && !proprio.contains(a))
                return Recusa(
                    QStringLiteral("Você não pode liberar na tela \"%1\" um direito que o seu grupo não tem!")
                        .arg(NomeTela ? NomeTela(tela) : QString::number(tela)));
    }
    const orm::TableDef& def = TSQLGruposAcesso::Def();
    for (const QString& p : Permissoes()) {
        const orm::FieldDef* f = def.field(p);
        // Same test as for screens: refused only when the permission is on now, was off or had no
        // stored row, and is off in the writer's group.
        if (f && Novo->value(*f).toBool() && !(Guardado && Guardado->value(*f).toBool()) &&
            !meu.value(*f).toBool())
            return Recusa(
                QStringLiteral("Você não pode liberar uma permissão adicional que o seu grupo não tem!"));
    }
    // A report already in the stored list may stay even if the writer's group lacks it.
    for (const qint64 r : IDsDaLista(Novo->Relatorios))
        if (!(Guardado && ContemID(r, Guardado->Relatorios)) && !ContemID(r, meu.Relatorios))
            return Recusa(QStringLiteral("Você não pode liberar um relatório que o seu grupo não tem!"));
    return std::nullopt;
}

std::optional<TRecusaRegra> RecusaGravacaoConfigGlobal(const TQuemGrava& Quem, TGravacaoCadastro Tipo) {
    if (Quem.Administrador)
        return std::nullopt;
    // Deletion is refused before the group is looked at, so AcessaConfigGlobal opens only
    // inclusion and change.
    if (Tipo == TGravacaoCadastro::Apaga)
        return Recusa(QStringLiteral("Somente um administrador pode apagar as configurações globais!"));
    if (!Quem.Grupo || !Quem.Grupo->AcessaConfigGlobal)
        return Recusa(QStringLiteral("Seu usuário não tem permissão para alterar as configurações globais!"));
    return std::nullopt;
}
