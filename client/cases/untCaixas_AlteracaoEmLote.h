// untCaixas_AlteracaoEmLote: o diálogo "Caixas - Alteração em Lote". Cada grupo de valores tem a
// sua chave no título (desligada ao abrir); a lógica está em logic/untCaixas_AlteracaoEmLoteLogica.
// A lista e a gravação vêm por trabalhos; enquanto grava, o diálogo mostra que espera e não fecha.
#pragma once

#include "client/cases/logic/untCaixas_AlteracaoEmLoteLogica.h"
#include "client/untBase.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QListWidget;
class QPushButton;
class QSpinBox;
class QVBoxLayout;
class TPainelOcupado;

class TfrmCaixas_AlteracaoEmLote : public TfrmBaseModal {
    Q_OBJECT
public:
    explicit TfrmCaixas_AlteracaoEmLote(TSessaoCliente& Sessao, QWidget* Dono = nullptr);

    TAlteracaoEmLoteCaixas& Logica() { return logica_; }
    // "Salvar Alterações": passa o que a janela mostra à lógica e pede a gravação (o fim em
    // TAlteracaoEmLoteCaixas::Aplicou). Falso quando recusada na hora.
    bool btnSalvarClick();
    void MarcaTodas(bool Marcada);

    QListWidget* lstCaixas = nullptr;
    QGroupBox *grpPesquisaSatisfacao = nullptr, *grpEmail = nullptr, *grpGrupo = nullptr,
              *grpTipoDistribuicao = nullptr;
    QCheckBox *cboxPesquisaSatisfacao = nullptr, *cboxPOP3 = nullptr, *cboxSMTP = nullptr;
    QListWidget* lstDias = nullptr;
    QSpinBox* edtIntervalo = nullptr;
    QComboBox *cbbGrupo = nullptr, *cbbTipoDistribuicao = nullptr;
    QPushButton *btnSalvar = nullptr, *btnFechar = nullptr;

    TPainelOcupado* PainelOcupado() const { return painelOcupado_; }
    // Não fecha enquanto a gravação pedida não voltou.
    void done(int Resultado) override;

private:
    // O diálogo montado em passos: a lista das caixas, a pesquisa de satisfação, as demais opções
    // e os trabalhos (lista e gravação).
    void montaCaixas(QHBoxLayout* Corpo);
    void montaPesquisaSatisfacao(QVBoxLayout* Direita);
    void montaOpcoes(QVBoxLayout* Direita);
    void ligaTrabalhos();
    QGroupBox* Grupo(const QString& Titulo, const QString& Nome);
    void MostraCaixas();
    TAlteracaoEmLoteCaixas logica_;
    TPainelOcupado* painelOcupado_ = nullptr;
};
