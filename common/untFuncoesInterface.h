// untFuncoesInterface: as funções comuns que mostram ou mexem em widgets (diálogos de arquivo e
// de pasta, foco, ícone do tipo de arquivo, linha do editor). Ficam na biblioteca
// vd_common_widgets, junto de untErros e untConfigInicial, para que o código só de QtCore nunca
// dependa do Qt Widgets.
#pragma once

#include <QString>

class QLabel;
class QTextEdit;
class QWidget;

// Diálogos de arquivo. O filtro aceita a forma "Descrição|*.ext;*.ext2|..." ou a do Qt.
// "" quando cancelado.
QString SelecionaArquivo(const QString& filtro);
QString AbrePasta(const QString& Inicio = QString());

// Dá o foco ao controle quando ele pode recebê-lo.
void SetaFocus(QWidget* controle);

// Ícone pequeno do tipo de arquivo da extensão (com o ponto) no rótulo, ajustado ao ícone.
void PoeIconeExtensao(const QString& extensao, QLabel* imagem);

// Põe o cursor no começo da linha (a partir de 1); com menos linhas, acrescenta uma linha vazia.
void VaiParaLinha(QTextEdit* editor, int linha);
