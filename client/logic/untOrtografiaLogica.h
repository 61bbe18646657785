// untOrtografiaLogica: o corretor ortográfico da janela principal, sem as janelas.
//
// - O verificador (spell::Checker) sobre o dicionário completo, que chega quando a carga termina,
//   com as palavras liberadas do dicionário compartilhado (user.dic) como palavras do usuário.
// - O user.dic: as palavras liberadas, lidas do servidor numa só consulta (fora da thread da
//   interface), gravadas em PathAppData + "Data/user.dic" e lidas de volta pelo verificador.
// - Acrescentar uma palavra: vale na hora para o verificador e vai a AdicionaPalavraDicionario
//   (liberada na hora quando o usuário pode, ou quando o dicionário completo já a conhece).
#pragma once

#include "client/logic/untDicionarioCompleto.h"
#include "client/logic/untGlobais_Cliente.h"
#include "client/logic/untTrabalhos.h"
#include "platform/spell/Checker.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <optional>

// Os nomes dos editores que o corretor acompanha enquanto se digita.
QStringList EditoresComCorretor();
// PathAppData + "Data/user.dic".
QString ArquivoDicionarioUsuario();
// As palavras liberadas do dicionário compartilhado, em ordem (uma consulta); nulo na falha.
std::optional<QStringList> PalavrasLiberadas(TSessaoCliente& Sessao);

class TOrtografia : public QObject {
    Q_OBJECT
public:
    TOrtografia(TSessaoCliente& Sessao, TDicionarioCompleto* Dicionario, QObject* parent = nullptr);

    spell::Checker& Verificador() { return verificador_; }

    // Relê as palavras liberadas, regrava o user.dic e o carrega (em segundo plano; depois
    // DicionarioUsuarioCarregado).
    void CarregaDicionarioUsuario();
    // A palavra vale já para este verificador e segue para o dicionário compartilhado (depois
    // PalavraGravada).
    void AdicionaPalavra(const QString& Palavra);
    bool Ocupado() const { return fila_.Pendentes() > 0; }

Q_SIGNALS:
    // Ok falso: as palavras não puderam ser lidas ou o arquivo não pôde ser gravado (Erro diz); o
    // verificador fica então com as palavras do último arquivo gravado.
    void DicionarioUsuarioCarregado(bool Ok, const QString& Erro, int Palavras);
    void PalavraGravada(const QString& Palavra, bool Ok, const QString& Erro);

private:
    void PoeDicionario();

    TSessaoCliente& sessao_;
    QPointer<TDicionarioCompleto> dicionario_;
    spell::Checker verificador_;
    TTrabalhos fila_;
};
