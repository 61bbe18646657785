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
    TSessaoCliente& Sessao() { return sessao_; }
    // A língua do dicionário completo (a única que o corretor oferece).
    static QString Linguagem() { return QStringLiteral("Português (Brasil)"); }

private:
    TSessaoCliente& sessao_;
    TOrtografia* logica_;
    spell::EditorWatcher* observador_;
};

// O corretor da janela principal (nulo antes de ser criado).
TVerificadorOrtografico* VerificadorOrtografico();
// Cria o corretor da janela principal: acompanha os editores de toda a aplicação e grava e carrega
// o user.dic (em segundo plano).
TVerificadorOrtografico* CriaVerificadorOrtografico(TSessaoCliente& Sessao, QObject* Dono);
// Roda o diálogo do corretor no editor ("Corretor", também pelo item "Corretor..." do menu dos
// editores). "&Opções..." abre "Opções do Corretor"; o "Editar dicionário" de lá fecha o corretor e
// abre a tela "Gerenciar Corretor Ortográfico" (o dicionário compartilhado). Sempre falso.
bool VerificaOrtografia(QPlainTextEdit* Editor);
