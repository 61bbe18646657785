/*
 * Leads an administrator through the first setup: changing the initial ADMIN password and
 * registering a mailbox. PrecisaMostrarAsync finds out which steps are needed, and AvancaAsync
 * carries out the current one and moves Posicao. Questions and writes to the server run as jobs in
 * static methods that touch the session but not the wizard; their results come back to a second
 * function, which changes the wizard's state and shows messages. A refusal of what was typed
 * travels as a TRecusaWizard inside a successful result, while a failure of the server travels as
 * a failed TResultado.
 */
#include "client/logic/untWizardLogica.h"

#include "client/logic/dmDados_Cliente.h"
#include "client/logic/dmRelatorios.h"
#include "client/logic/untAvisoCaixa.h"
#include "common/untFuncoesGerais.h"
#include "common/untSenhas.h"
#include "model/dbCaixas.h"
#include "model/dbUsuarios.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// O que o trabalho de um passo devolve: a recusa (vazia quando gravou) e a caixa nova.
struct TPassoGravado {
    TRecusaWizard Recusa;
    qint64 IDCaixa = 0;
};

} // namespace

TResultadoDe<bool> TWizard::AdminComSenhaInicial() {
    // Só o servidor conhece a senha inicial da instalação; ele responde se o ADMIN ainda a tem.
    auto* cliente = dynamic_cast<rest::Client*>(&ModuloDados().Dados());
    // Only a remote connection can make this call; with any other kind of data module the question
    // ends in a failure.
    if (!cliente)
        return TResultado::Falha(QStringLiteral("Assistente: sem conexão com o servidor"));
    const std::optional<QByteArray> resposta =
        cliente->callMethod(QStringLiteral("AdminComSenhaInicial"), QByteArray());
    if (!resposta)
        return FalhaDoServidor(QStringLiteral("Assistente: AdminComSenhaInicial falhou"),
                               cliente->lastErrorText());
    // An answer that is not JSON, or has no boolean "result", reads as false, so the password step
    // is then not asked for; {"result":true} asks for it.
    return QJsonDocument::fromJson(*resposta).object().value(QStringLiteral("result")).toBool();
}

TResultadoDe<TFaltasWizard> TWizard::LeFaltas(TSessaoCliente& Sessao) {
    TFaltasWizard f;
    const TResultadoDe<bool> senha = AdminComSenhaInicial();
    if (!senha.Ok())
        return TResultado(senha);
    f.Usuario = senha.Valor();
    auto caixas = TSQLCaixas::CriaEPopula(QStringLiteral("ID>0 limit 1"));
    if (!caixas->fillTable())
        return FalhaDoServidor(QStringLiteral("Assistente: as caixas não puderam ser contadas"));
    // One row is enough to know: the query stops at the first mailbox, and the step is needed when
    // there is none to read.
    f.Caixa = !caixas->fillOne();
    return f;
}

void TWizard::PrecisaMostrarAsync(std::function<void(bool)> Pronto) {
    // Anyone but an administrator gets the answer false at once, inside this call; the others get
    // it later, when the job ends.
    if (!sessao_.Administrador()) {
        if (Pronto)
            Pronto(false);
        return;
    }
    // The job takes the session pointer and not this, because the wizard may be closed while the
    // job runs. The function that receives the result may use this, since it is not called once
    // trabalhos_ is gone.
    TSessaoCliente* sessao = &sessao_;
    trabalhos_.Roda<TFaltasWizard>(
        QStringLiteral("precisa"), [sessao] { return LeFaltas(*sessao); },
        [this, Pronto = std::move(Pronto)](TResultadoDe<TFaltasWizard> f) {
            // Uma pergunta que falhou não incomoda ninguém no início do programa: o assistente
            // não aparece desta vez.
            if (!f.Ok())
                Loga(f.Erro());
            PrecisaUsuario = f.Ok() && f.Valor().Usuario;
            PrecisaCaixa = f.Ok() && f.Valor().Caixa;
            if (Pronto)
                Pronto(PrecisaUsuario || PrecisaCaixa);
        });
}

QString TWizard::Titulo() const {
    static const QString titulos[] = {QStringLiteral("Bem-vindo"), QStringLiteral("Troque a senha padrão"),
                                      QStringLiteral("Cadastre um e-mail"),
                                      QStringLiteral("Quando você tiver dúvidas")};
    // The value of Posicao is the index in titulos, so both must keep the same order: value 1
    // gives "Troque a senha padrão (2/4)".
    const int i = static_cast<int>(Posicao);
    return QStringLiteral("%1 (%2/4)").arg(titulos[i]).arg(i + 1);
}

QString TWizard::TextoBotao() const {
    return Posicao == TPosicaoWizard::pwFinal ? QStringLiteral("Fin&alizar") : QStringLiteral("&Avançar >>");
}

// Returns false when a write is still under way or a mailbox field is empty, and then Pronto is
// not called. True means that Pronto has been or will be called: at once for steps that write
// nothing, after the server's answer for the others.
bool TWizard::AvancaAsync(const QString& SenhaPadrao, const QString& NovaSenha, const QString& Confirma,
                          const TDadosCaixaWizard& Caixa, std::function<void(const TResultado&)> Pronto) {
    if (gravando_)
        return false;
    CampoComErro.clear();
    if (Posicao != TPosicaoWizard::pwUsuario && Posicao != TPosicaoWizard::pwCaixa) {
        // Os passos sem gravação andam aqui mesmo (o último fica: a janela fecha).
        if (Posicao == TPosicaoWizard::pwBemVindo)
            Posicao = PrecisaUsuario ? TPosicaoWizard::pwUsuario : TPosicaoWizard::pwCaixa;
        if (Pronto)
            Pronto(TResultado());
        return true;
    }
    // O campo que falta na caixa é avisado aqui mesmo, antes de ir ao servidor.
    if (Posicao == TPosicaoWizard::pwCaixa && !avisa(FaltaNaCaixa(Caixa)))
        return false;
    // Stays true until the result comes back, so a second click on the button cannot write the
    // same step twice.
    gravando_ = true;
    TSessaoCliente* sessao = &sessao_;
    // Copied now because the job must not read Posicao, which belongs to the interface thread; the
    // copy also tells later whether the wizard is still on the step that was written.
    const TPosicaoWizard passo = Posicao;
    // Sem assunto: um passo pedido nunca é passado por outro.
    trabalhos_.Roda<TPassoGravado>(
        QString(),
        [sessao, passo, SenhaPadrao, NovaSenha, Confirma, Caixa]() -> TResultadoDe<TPassoGravado> {
            TPassoGravado g;
            if (passo == TPosicaoWizard::pwUsuario) {
                TResultadoDe<TRecusaWizard> r = GravaSenha(*sessao, SenhaPadrao, NovaSenha, Confirma);
                if (!r.Ok())
                    return TResultado(r);
                g.Recusa = r.Valor();
            } else {
                TResultadoDe<qint64> r = GravaCaixa(*sessao, Caixa);
                if (!r.Ok())
                    return TResultado(r);
                g.IDCaixa = r.Valor();
            }
            return g;
        },
        [this, passo, NovaSenha, Pronto = std::move(Pronto)](TResultadoDe<TPassoGravado> r) {
            gravando_ = false;
            // Keeps just the success or failure part. A refusal counts as success for the server,
            // so it is turned into a failure below, after avisa has shown it; a server failure is
            // passed to Pronto without a message here.
            TResultado fim = r;
            if (r.Ok() && !avisa(r.Valor().Recusa)) {
                fim = TResultado::Falha(r.Valor().Recusa.Texto);
            } else if (r.Ok()) {
                // The session learns the new password only after the server has accepted it;
                // earlier, a refused change would leave the two in disagreement.
                if (passo == TPosicaoWizard::pwUsuario)
                    SenhaDoUsuarioGravada(sessao_, QStringLiteral("ADMIN"), NovaSenha);
                if (r.Valor().IDCaixa > 0)
                    avisaCaixa(r.Valor().IDCaixa);
                // Moves on only from the step that was written, so a Posicao changed in the
                // meantime is not pushed one step too far.
                if (Posicao == passo)
                    segue();
            }
            if (Pronto)
                Pronto(fim);
        });
    return true;
}

// With both steps needed the path is pwUsuario, pwCaixa, pwFinal; with only the password needed,
// pwUsuario goes straight to pwFinal. Clearing the flag keeps a finished step from being asked for
// again.
void TWizard::segue() {
    if (Posicao == TPosicaoWizard::pwUsuario) {
        PrecisaUsuario = false;
        Posicao = PrecisaCaixa ? TPosicaoWizard::pwCaixa : TPosicaoWizard::pwFinal;
    } else if (Posicao == TPosicaoWizard::pwCaixa) {
        PrecisaCaixa = false;
        Posicao = TPosicaoWizard::pwFinal;
    }
}

// True means there was nothing to refuse and the caller may go on. It opens a message box, so it
// belongs to the interface thread, and the jobs return their refusals instead of calling it.
bool TWizard::avisa(const TRecusaWizard& Recusa) {
    if (Recusa.Texto.isEmpty())
        return true;
    CampoComErro = Recusa.Campo;
    if (Recusa.Erro)
        Mensagem(Recusa.Texto, QStringLiteral("Erro"), MB_OK | MB_ICONERROR);
    else
        Mensagem(Recusa.Texto, QStringLiteral("Informação"), MB_OK | MB_ICONINFORMATION);
    return false;
}

bool TWizard::SenhasConferem(const QString& NovaSenha, const QString& Confirma,
                             const QString& SenhaPadrao) const {
    return NovaSenha == Confirma && NovaSenha != SenhaPadrao;
}

TResultadoDe<TRecusaWizard> TWizard::GravaSenha(TSessaoCliente& Sessao, const QString& SenhaPadrao,
                                                const QString& NovaSenha, const QString& Confirma) {
    const QString oque = QStringLiteral("Não foi possível trocar a senha do ADMIN");
    auto admin = TSQLUsuarios::CriaEPopula(QStringLiteral("Login=?"), {QStringLiteral("ADMIN")});
    if (!admin->fillTable())
        return FalhaDoServidor(oque);
    // A senha padrão é provada ao servidor numa entrada à parte: o resumo dela não sai de lá.
    std::optional<bool> confere;
    if (Sessao.dm)
        confere = Sessao.dm->ConfereSenhaNoServidor(QStringLiteral("ADMIN"), SenhaPadrao);
    else
        confere = ConfereSenha(SenhaPadrao, admin->Senha); // o módulo do próprio servidor
    // No value means that the check could not be made, which is a failure; false means a wrong
    // password, which is a refusal to be corrected on the screen.
    if (!confere)
        return FalhaDoServidor(oque);
    // A missing ADMIN row gets the same answer as a wrong password.
    if (!admin->fillOne() || !*confere)
        return TRecusaWizard{QStringLiteral("A senha padrão não está correta!"),
                             QStringLiteral("SenhaPadrao")};
    if (NovaSenha != Confirma)
        return TRecusaWizard{QStringLiteral("As senhas digitadas não conferem!"),
                             QStringLiteral("NovaSenha")};
    // A senha padrão acaba de ser conferida: é a inicial, que a nova não pode repetir.
    if (NovaSenha.isEmpty() || NovaSenha == SenhaPadrao)
        return TRecusaWizard{QStringLiteral("A senha digitada é inválida!"), QStringLiteral("NovaSenha")};
    // Só a senha vai ao servidor: o resto da linha do ADMIN fica como estiver lá.
    admin->Senha = GeraHashSenha(NovaSenha);
    // The new password is written only after every check above has passed, and the record carries
    // its hash, not the typed text.
    orm::Batch lote;
    lote.update(*admin, {QStringLiteral("Senha")});
    orm::Rest& dados = ModuloDados().Dados();
    if (!dados.sendBatch(lote, nullptr))
        return FalhaDoServidor(oque, dados.lastErrorText());
    return TRecusaWizard{};
}

QString TWizard::GrupoDaCaixa(const QString& Email) {
    const qsizetype arroba = Email.indexOf(QLatin1Char('@'));
    const QString dominio = arroba >= 0 ? Email.mid(arroba + 1) : QString();
    const qsizetype ponto = dominio.indexOf(QLatin1Char('.'));
    return ponto >= 0 ? dominio.left(ponto) : dominio;
}

TRecusaWizard TWizard::FaltaNaCaixa(const TDadosCaixaWizard& Caixa) {
    // The order here is the order of the warnings: only the first empty field is reported, and its
    // label also goes to Campo. The ports are not in the list because GravaCaixa fills in blank
    // ones.
    const std::pair<const QString*, const char*> campos[] = {
        {&Caixa.Email, "Endereço de E-mail"}, {&Caixa.Pop3, "Endereço Pop3"}, {&Caixa.SMTP, "Endereço SMTP"},
        {&Caixa.Usuario, "Usuário"},          {&Caixa.Senha, "Senha"},
    };
    for (const auto& [valor, nome] : campos)
        if (valor->isEmpty())
            return TRecusaWizard{
                QStringLiteral("Você deve preencher o campo %1!").arg(QString::fromUtf8(nome)),
                QString::fromUtf8(nome), true};
    return {};
}

void TWizard::avisaCaixa(qint64 IDCaixa) {
    // O monitor passa a ler a caixa nova sem esperar um reinício, como no cadastro de caixas.
    EnviaAtualizaCaixa(sessao_, QStringLiteral("UPD"), IDCaixa);
}

// Runs inside the job and returns the ID of the new mailbox, which AvancaAsync passes to
// avisaCaixa. The address also serves as name and reply address, and the group is derived from it.
TResultadoDe<qint64> TWizard::GravaCaixa(TSessaoCliente& Sessao, const TDadosCaixaWizard& Caixa) {
    TSQLCaixas c;
    c.Email = Caixa.Email;
    c.Nome = Caixa.Email;
    c.POP3_Host = Caixa.Pop3;
    c.SMTP_Host = Caixa.SMTP;
    c.POP3_Usuario = Caixa.Usuario;
    c.POP3_Senha = Caixa.Senha;
    c.Grupo = GrupoDaCaixa(Caixa.Email);
    c.Email_Resposta = Caixa.Email;
    c.TipoDistribuicao = tdNenhuma;
    c.AutoResposta_Envia = false;
    c.EhRetornoDeChat = false;
    c.POP3_DeixaCopiaEmailServidor = false;
    c.POP3_Ativo = true;
    // Spaces around the port are dropped: " 995 " is stored as "995", and a blank field becomes
    // "110". The SMTP port follows the same rule with "587".
    c.POP3_Porta = Caixa.Pop3Porta.trimmed().isEmpty() ? QStringLiteral("110") : Caixa.Pop3Porta.trimmed();
    c.POP3_SSLTipo = Caixa.Pop3SSLTipo;
    c.SMTP_Ativo = true;
    c.SMTP_Porta = Caixa.SMTPPorta.trimmed().isEmpty() ? QStringLiteral("587") : Caixa.SMTPPorta.trimmed();
    c.SMTP_SSLTipo = Caixa.SMTPSSLTipo;
    c.SMTP_RequerAuth = true;
    c.SMTP_P3BUsaCfgPOP = true;
    const QString oque = QStringLiteral("Não foi possível cadastrar a caixa");
    qint64 id = 0;
    try {
        // The insert can fail in two ways: an exception, whose own text gives the reason, or an ID
        // that is not positive, where FalhaDoServidor looks up the last error.
        id = c.Insere(true, false);
    } catch (const std::exception& e) {
        return FalhaDoServidor(oque, QString::fromUtf8(e.what()));
    }
    if (id <= 0)
        return FalhaDoServidor(oque);
    return id;
}
