// untFaixaAnexos: a faixa de anexos de um item e o seu menu, a mesma nas telas que mostram itens
// (e-mails e tickets). Um rótulo por anexo (" nome (tamanho)", o indisponível apagado); o clique
// com o botão esquerdo abre o menu "Abrir Anexo", "Salvar Anexo", "Salvar Todos". "Salvar Anexo"
// nunca substitui um arquivo que já está na pasta sem perguntar. Abrir e salvar seguem
// common/untAnexos. As cópias (abrir, salvar um, salvar todos) rodam numa thread de trabalho: a
// janela nunca espera o disco ou a pasta de rede dos arquivos; a faixa mostra o cursor de espera e
// o erro aparece quando a cópia volta. Uma faixa destruída antes disso não mostra nada.
#pragma once

#include "client/logic/untFaixaAnexosLogica.h"
#include "common/untAnexos.h"

#include <QScrollArea>

#include <functional>

// RodaCopia (a cópia num trabalho): logic/untFaixaAnexosLogica.
// Abre o anexo (common/untAnexos) sem esperar a cópia particular: a recusa ou o erro aparecem
// quando ela volta. Fim roda na volta, com ou sem erro.
void AbreAnexoSemEsperar(QObject* Dono, const TAnexoItem& Anexo, const std::function<void()>& Fim = {});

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

    // Há cópia em andamento.
    bool Ocupado() const { return pendentes_ > 0; }
    // Roda os eventos até as cópias voltarem, no máximo ms (testes).
    bool Espera(int ms = 30000);

private:
    // RodaCopia com o cursor de espera da faixa.
    void roda(std::function<QString()> Trabalho, std::function<void(const QString&)> Volta);
    void termina();

    QList<TAnexoItem> anexos_;
    int pendentes_ = 0;
};
