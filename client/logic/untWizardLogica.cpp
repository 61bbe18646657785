#include "client/logic/untWizardLogica.h"

#include "client/logic/dmDados_Cliente.h"
#include "client/logic/untAvisoCaixa.h"
#include "common/untFuncoesGerais.h"
#include "common/untSenhas.h"
#include "model/dbCaixas.h"
#include "model/dbUsuarios.h"

#include <QJsonDocument>
#include <QJsonObject>

bool TWizard::AdminComSenhaInicial() {
    // Só o servidor conhece a senha inicial da instalação; ele responde se o ADMIN ainda a tem.
    if (!sessao_.dm)
        return false;
    const std::optional<QByteArray> resposta =
        sessao_.dm->Cliente().callMethod(QStringLiteral("AdminComSenhaInicial"), QByteArray());
    if (!resposta) {
        Loga(QStringLiteral("Assistente: AdminComSenhaInicial falhou: ") +
             sessao_.dm->Cliente().lastErrorText());
        return false;
    }
    return QJsonDocument::fromJson(*resposta).object().value(QStringLiteral("result")).toBool();
}

bool TWizard::PrecisaMostrar() {
    if (!sessao_.Administrador())
        return false;
    TEscopoSessao escopo(sessao_);
    PrecisaUsuario = AdminComSenhaInicial();
    auto caixas = TSQLCaixas::CriaEPopula(QStringLiteral("ID>0 limit 1"));
    PrecisaCaixa = caixas->fillTable() && !caixas->fillOne();
    return PrecisaUsuario || PrecisaCaixa;
}

QString TWizard::Titulo() const {
    static const QString titulos[] = {QStringLiteral("Bem-vindo"), QStringLiteral("Troque a senha padrão"),
                                      QStringLiteral("Cadastre um e-mail"),
                                      QStringLiteral("Quando você tiver dúvidas")};
    const int i = static_cast<int>(Posicao);
    return QStringLiteral("%1 (%2/4)").arg(titulos[i]).arg(i + 1);
}

QString TWizard::TextoBotao() const {
    return Posicao == TPosicaoWizard::pwFinal ? QStringLiteral("Fin&alizar") : QStringLiteral("&Avançar >>");
}

bool TWizard::Avanca(const QString& SenhaPadrao, const QString& NovaSenha, const QString& Confirma,
                     const TDadosCaixaWizard& Caixa) {
    CampoComErro.clear();
    switch (Posicao) {
    case TPosicaoWizard::pwBemVindo:
        Posicao = PrecisaUsuario ? TPosicaoWizard::pwUsuario : TPosicaoWizard::pwCaixa;
        return true;
    case TPosicaoWizard::pwUsuario:
        if (!TrocaSenhaPadrao(SenhaPadrao, NovaSenha, Confirma))
            return false;
        Posicao = PrecisaCaixa ? TPosicaoWizard::pwCaixa : TPosicaoWizard::pwFinal;
        return true;
    case TPosicaoWizard::pwCaixa:
        if (!CadastraCaixa(Caixa))
            return false;
        Posicao = TPosicaoWizard::pwFinal;
        return true;
    case TPosicaoWizard::pwFinal:
        return true;
    }
    return false;
}

bool TWizard::SenhasConferem(const QString& NovaSenha, const QString& Confirma,
                             const QString& SenhaPadrao) const {
    return NovaSenha == Confirma && NovaSenha != SenhaPadrao;
}

bool TWizard::TrocaSenhaPadrao(const QString& SenhaPadrao, const QString& NovaSenha,
                               const QString& Confirma) {
    TEscopoSessao escopo(sessao_);
    auto admin = TSQLUsuarios::CriaEPopula(QStringLiteral("Login=?"), {QStringLiteral("ADMIN")});
    if (!admin->fillOne() || !ConfereSenha(SenhaPadrao, admin->Senha)) {
        Mensagem(QStringLiteral("A senha padrão não está correta!"), QStringLiteral("Informação"),
                 MB_OK | MB_ICONINFORMATION);
        CampoComErro = QStringLiteral("SenhaPadrao");
        return false;
    }
    if (NovaSenha != Confirma) {
        Mensagem(QStringLiteral("As senhas digitadas não conferem!"), QStringLiteral("Informação"),
                 MB_OK | MB_ICONINFORMATION);
        CampoComErro = QStringLiteral("NovaSenha");
        return false;
    }
    // A senha padrão acaba de ser conferida: é a inicial, que a nova não pode repetir.
    if (NovaSenha.isEmpty() || NovaSenha == SenhaPadrao) {
        Mensagem(QStringLiteral("A senha digitada é inválida!"), QStringLiteral("Informação"),
                 MB_OK | MB_ICONINFORMATION);
        CampoComErro = QStringLiteral("NovaSenha");
        return false;
    }
    admin->Senha = GeraHashSenha(NovaSenha);
    if (!admin->Salva())
        return false;
    PrecisaUsuario = false;
    return true;
}

QString TWizard::GrupoDaCaixa(const QString& Email) {
    const qsizetype arroba = Email.indexOf(QLatin1Char('@'));
    const QString dominio = arroba >= 0 ? Email.mid(arroba + 1) : QString();
    const qsizetype ponto = dominio.indexOf(QLatin1Char('.'));
    return ponto >= 0 ? dominio.left(ponto) : dominio;
}

bool TWizard::CadastraCaixa(const TDadosCaixaWizard& Caixa) {
    const std::pair<const QString*, const char*> campos[] = {
        {&Caixa.Email, "Endereço de E-mail"}, {&Caixa.Pop3, "Endereço Pop3"}, {&Caixa.SMTP, "Endereço SMTP"},
        {&Caixa.Usuario, "Usuário"},          {&Caixa.Senha, "Senha"},
    };
    for (const auto& [valor, nome] : campos)
        if (valor->isEmpty()) {
            Mensagem(QStringLiteral("Você deve preencher o campo %1!").arg(QString::fromUtf8(nome)),
                     QStringLiteral("Erro"), MB_OK | MB_ICONERROR);
            CampoComErro = QString::fromUtf8(nome);
            return false;
        }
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
    c.POP3_Porta = QStringLiteral("110");
    c.SMTP_Ativo = true;
    c.SMTP_Porta = QStringLiteral("587");
    c.SMTP_RequerAuth = true;
    c.SMTP_P3BUsaCfgPOP = true;
    TEscopoSessao escopo(sessao_);
    qint64 id = 0;
    try {
        id = c.Insere(true, false);
    } catch (const std::exception& e) {
        Mensagem(QString::fromUtf8(e.what()), QStringLiteral("Erro"), MB_OK | MB_ICONERROR);
        return false;
    }
    if (id <= 0)
        return false;
    // O monitor passa a ler a caixa nova sem esperar um reinício, como no cadastro de caixas.
    EnviaAtualizaCaixa(sessao_, QStringLiteral("UPD"), id);
    PrecisaCaixa = false;
    return true;
}
