// untEmails_Pastas: a barra de pastas da tela de e-mails: os grupos, as pastas com os seus
// contadores e a pasta na tela, sobre a árvore de pastas (logic/untPastasEmailLogica,
// TArvorePastas). Um clique numa pasta sai por sinal (PastaEscolhida); quem abre a pasta é a tela.
#pragma once

#include "client/email/logic/untPastasEmailLogica.h"
#include "platform/widgets/FolderBar.h"

class TPainelPastas : public widgets::FolderBar {
    Q_OBJECT
public:
    explicit TPainelPastas(TArvorePastas& Arvore, QWidget* Dono = nullptr);

    // Refaz os grupos e as pastas a partir da árvore.
    void Monta();
    // A legenda e a visibilidade de uma pasta / de todas; as legendas dos grupos (com as somas).
    void AtualizaPasta(int Indice);
    void AtualizaPastas();
    void AtualizaGrupos();

Q_SIGNALS:
    void PastaEscolhida(int Indice);

private:
    void menuPastas(const QPoint& Onde);

    TArvorePastas& arvore_;
};
