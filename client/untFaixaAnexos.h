// untFaixaAnexos: a faixa de anexos de um item e o seu menu, a mesma nas telas que mostram itens
// (e-mails e tickets). Um rótulo por anexo (" nome (tamanho)", o indisponível apagado); o clique
// com o botão esquerdo abre o menu "Abrir Anexo", "Salvar Anexo", "Salvar Todos". "Salvar Anexo"
// nunca substitui um arquivo que já está na pasta sem perguntar. Abrir e salvar seguem
// common/untAnexos.
#pragma once

#include "common/untAnexos.h"

#include <QScrollArea>

#include <functional>

class TFaixaAnexos : public QScrollArea {
    Q_OBJECT
public:
    explicit TFaixaAnexos(QWidget* Dono = nullptr);

    // Os rótulos dos anexos; a faixa aparece quando há algum e some quando não há.
    void Mostra(const QList<TAnexoItem>& Anexos);
    // Esconde a faixa e tira os rótulos.
    void Limpa();
    const QList<TAnexoItem>& Anexos() const { return anexos_; }

    // O menu do anexo na posição (da tela).
    void MenuAnexo(const TAnexoItem& Anexo, const QPoint& Onde);
    // As entradas do menu.
    void AbreAnexo(const TAnexoItem& Anexo);
    void SalvaAnexo(const TAnexoItem& Anexo);
    void SalvaTodos();

    // A escolha da pasta de destino ("" cancela); padrão: AbrePasta.
    std::function<QString()> PedePasta;

private:
    QList<TAnexoItem> anexos_;
};
