#pragma once
// O que a janela de mensagens faz, sem a janela: abre uma mensagem guardada (grava o arquivo
// compactado, extrai, escolhe a página ou o texto) e anda para a anterior ou a próxima (banners
// nunca aparecem).
#include "tarvo/dbMensagens.h"

#include <QString>

namespace tarvo {

class TConexaoBancoDados;

class TBNMLogica {
public:
    TBNMLogica(TConexaoBancoDados& banco, QString pastaTemporaria);

    // Carrega e prepara a mensagem de IDWeb id. Verdadeiro para notícias e textos cujo arquivo
    // pôde ser gravado; falso para banners, mensagens ausentes ou blob que não se grava. Lança
    // ErroTarvo quando o arquivo não se extrai ou um texto não traz texto.rtf.
    bool AbreRegistro(int id);
    // Abre a mensagem anterior (ou a próxima) à atual; falso quando não há.
    bool Anterior();
    bool Proximo();
    bool TemAnterior() const;
    bool TemProximo() const;

    int IDAtual() const { return idAtual_; }
    TTipoMensagem Tipo() const { return tipo_; }
    // Notícia: a página a mostrar ("" quando o arquivo não tem index.html nem index.htm).
    const QString& Pagina() const { return pagina_; }
    // Pasta onde a mensagem foi extraída.
    QString PastaExtraida() const;
    // Texto: o texto lido de texto.rtf.
    const QString& Texto() const { return texto_; }
    const QString& ArquivoBaixado() const { return arquivoBaixado_; }

private:
    int Vizinha(bool anterior) const;

    TConexaoBancoDados& banco_;
    QString salvarEm_;
    int idAtual_ = 0;
    TTipoMensagem tipo_ = tmBanner;
    QString pagina_;
    QString texto_;
    QString arquivoBaixado_;
};

} // namespace tarvo
