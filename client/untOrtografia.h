// untOrtografia: o corretor ortográfico da janela principal (SpellChecker): o sublinhado enquanto
// se digita nos editores "mmoCorpo" e "mmoTexto", o menu de sugestões com "Adicionar", e o
// diálogo "Corretor" (VerificaOrtografia). A lógica está em logic/untOrtografiaLogica.
#pragma once

#include "client/logic/untOrtografiaLogica.h"

#include <QObject>

class QPlainTextEdit;
class QWidget;

namespace spell {
class EditorWatcher;
}

class TVerificadorOrtografico : public QObject {
    Q_OBJECT
public:
    TVerificadorOrtografico(TSessaoCliente& Sessao, TDicionarioCompleto* Dicionario, QObject* Dono = nullptr);
    ~TVerificadorOrtografico() override;

    TOrtografia& Logica() { return *logica_; }
    spell::EditorWatcher& Observador() { return *observador_; }

private:
    TOrtografia* logica_;
    spell::EditorWatcher* observador_;
};

// O corretor da janela principal (nulo antes de ser criado).
TVerificadorOrtografico* VerificadorOrtografico();
// Cria o corretor da janela principal: acompanha os editores de toda a aplicação e grava e carrega
// o user.dic (em segundo plano).
TVerificadorOrtografico* CriaVerificadorOrtografico(TSessaoCliente& Sessao, QObject* Dono);
// Roda o diálogo do corretor no editor. Sempre falso.
bool VerificaOrtografia(QPlainTextEdit* Editor);
