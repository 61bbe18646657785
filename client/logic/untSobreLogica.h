// untSobreLogica: o que a caixa "Sobre" e a janela das videoaulas mostram, sem as janelas: a
// versão compilada no programa (versão e build), os contatos do fabricante e os endereços que os
// rótulos abrem (chamada, e-mail, site das videoaulas).
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// A versão da instalação ("1.0") e o build compilado no programa ("1.0.0.<n>"), com o commit
// entre parênteses quando o programa foi compilado de um repositório.
QString VersaoInstalacao();
QString BuildPrograma();

// "Sobre o Vexor Desk v" + versão; "Versão " + versão + ", Build " + build.
QString TituloSobre();
QString TextoVersao();

// Os contatos do fabricante (caixa "Sobre" e último passo do assistente).
struct TContatosFabricante {
    QString Nome;
    QString Telefone;
    QStringList ContasChamada; // as quatro contas de chamada
    QString EmailVendas;
    QString LinhaLegal;
    QString EnderecoVideoAulas;
};
const TContatosFabricante& ContatosFabricante();

// "skype:" + conta + "?call" e "mailto:" + endereço.
QUrl EnderecoChamada(const QString& Conta);
QUrl EnderecoEmail(const QString& Email);
