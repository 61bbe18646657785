/* Funções exportadas por libtarvo.so. Os textos curtos seguem o formato de sempre: um byte de
 * tamanho seguido de até 255 bytes (UTF-8), passados por ponteiro. O arquivo de parâmetros é
 * apagado depois de lido. */
#ifndef TARVO_H
#define TARVO_H

#ifdef __cplusplus
#define TARVO_BOOL bool
extern "C" {
#else
#define TARVO_BOOL _Bool
#endif

typedef unsigned char TTextoCurto[256];

void LogaConexao(const unsigned char* arquivoParametros);
int PegaMensagem(const unsigned char* arquivoParametros);
TARVO_BOOL AbreUltimaBaixada(const unsigned char* arquivoParametros);
void PegaBanner(const unsigned char* arquivoParametros, unsigned char* pathBanner);
void VerificaConexao(const unsigned char* pasta, TARVO_BOOL teste, unsigned char* resultado);

#ifdef __cplusplus
}
#endif

#endif
