#pragma once
// O trabalho de cada função exportada pela biblioteca, sem janelas: as janelas chegam por
// TJanelas, que a biblioteca instala.
#include <QString>

namespace tarvo {

class TConexaoBancoDados;

class TJanelas {
public:
    virtual ~TJanelas();
    // Mostra modalmente a mensagem de IDWeb idWeb; falso quando ela não abriu.
    virtual bool MostraMensagem(TConexaoBancoDados& banco, const QString& pastaTemporaria, int idWeb,
                                qint64 dono) = 0;
    // Pede os dados do proxy e grava o bnm_prx.tsl da pasta; verdadeiro com OK.
    virtual bool PedeProxy(const QString& pasta, qint64 dono) = 0;
};
void DefineJanelas(TJanelas* janelas);

// Cada uma guarda os próprios erros em tarvo.log e devolve o valor "nada". Erros do arquivo de
// parâmetros (Software ou HandleAplicacao inválidos) são lançados (ErroTarvo).
void LogaConexao(const QString& arquivoParametros);
int PegaMensagem(const QString& arquivoParametros);
bool AbreUltimaBaixada(const QString& arquivoParametros);
// O caminho do banner.tsl escrito; "" quando não há banner válido.
QString PegaBanner(const QString& arquivoParametros);
// A resposta do serviço (no máximo 255 caracteres); "NOT" quando ele não respondeu.
QString VerificaConexao(const QString& pasta, bool teste);

} // namespace tarvo
