// TslCFG e PegaNomeComputador sobre um tsl.cfg de verdade.
#include "ambiente_teste.h"

namespace {

// The content is raw bytes and not text, because several rows differ just in encoding or line
// endings.
struct CasoTsl {
    const char* nome;
    QByteArray conteudo;
    QString chave;
    QString esperado;
};

// Googletest finds this by argument lookup when it prints a parameter, so it has to stay in the
// namespace of CasoTsl. Without it the report would show a dump of the object.
void PrintTo(const CasoTsl& caso, std::ostream* saida) {
    *saida << caso.nome;
}

class TslCfgTabela : public AmbienteIsolado, public ::testing::WithParamInterface<CasoTsl> {};

// The default passed here is a word that no file content contains, so getting it back means the
// lookup fell through.
TEST_P(TslCfgTabela, LeAPrimeiraLinhaDaChave) {
    const CasoTsl& caso = GetParam();
    gravaBytes(pastaCfg + "/tsl.cfg", caso.conteudo);
    EXPECT_EQ(TslCFG(caso.chave, "padrao"), caso.esperado);
}

// Writes the FF FE mark and then the QString's own code units, two bytes each. They are copied in
// memory order, so the result is little-endian on a little-endian machine.
QByteArray utf16le(const QString& texto) {
    QByteArray bytes("\xFF\xFE");
    bytes.append(reinterpret_cast<const char*>(texto.utf16()), texto.size() * 2);
    return bytes;
}

// The key is compared without regard to case but with its blanks, and the value is everything
// after the first equals sign, untrimmed. The first line with the key decides: if its value is
// empty the default is returned, even when a later line has one.
INSTANTIATE_TEST_SUITE_P(
    Casos, TslCfgTabela,
    ::testing::Values(
        CasoTsl{"valor_vazio_da_o_padrao", "ProfileGrupo=\r\n", "ProfileGrupo", "padrao"},
        CasoTsl{"chave_em_minusculas", "profilegrupo=G1\r\n", "ProfileGrupo", "G1"},
        CasoTsl{"branco_antes_da_chave", " ProfileGrupo=G1\r\n", "ProfileGrupo", "padrao"},
        CasoTsl{"branco_depois_da_chave", "ProfileGrupo =G1\r\n", "ProfileGrupo", "padrao"},
        CasoTsl{"branco_no_valor_fica", "ProfileGrupo= G1 \r\n", "ProfileGrupo", " G1 "},
        CasoTsl{"primeira_de_duas_vence", "Porta=1\r\nPorta=2\r\n", "Porta", "1"},
        CasoTsl{"primeira_vazia_nao_cai_na_segunda", "Porta=\r\nPorta=2\r\n", "Porta", "padrao"},
        CasoTsl{"valor_com_igual", "Url=http://h/?a=b=c", "Url", "http://h/?a=b=c"},
        CasoTsl{"linha_sem_igual_nunca_casa", "Porta\r\nPorta=9", "Porta", "9"},
        CasoTsl{"finais_de_linha_misturados", "A=1\nPorta=7\rB=2", "Porta", "7"},
        CasoTsl{"chave_ausente", "A=1\r\n", "Porta", "padrao"},
        CasoTsl{"bom_utf8_na_primeira_linha", "\xEF\xBB\xBFNome=a\xC3\xA7\xC3\xA3o\r\n", "Nome", "ação"},
        CasoTsl{"utf16_com_bom", utf16le("Nome=ação\r\n"), "Nome", "ação"},
        CasoTsl{"windows_1252_sem_bom", "Nome=a\xE7\xE3o\r\n", "Nome", "ação"}),
    [](const ::testing::TestParamInfo<CasoTsl>& info) { return std::string(info.param.nome); });

using TslCfg = AmbienteIsolado;

// The file is rewritten between calls and the new value must show at once, so TslCFG may not keep
// an earlier reading.
TEST_F(TslCfg, SemArquivoDaOPadraoEOArquivoERelidoACadaConsulta) {
    EXPECT_EQ(TslCFG("Porta", "8080"), "8080");
    gravaBytes(pastaCfg + "/tsl.cfg", "Porta=9090\r\n");
    EXPECT_EQ(TslCFG("Porta", "8080"), "9090");
    gravaBytes(pastaCfg + "/tsl.cfg", "Porta=7070\r\n");
    EXPECT_EQ(TslCFG("Porta", "8080"), "7070");
}

TEST_F(TslCfg, NomeComputadorDoArquivoVenceONomeDaMaquina) {
    // Read before any file is written, to have the machine's name for the last check, where an
    // empty NomeComputador must fall back to it.
    const QString daMaquina = PegaNomeComputador();
    EXPECT_EQ(daMaquina, QSysInfo::machineHostName());
    gravaBytes(pastaCfg + "/tsl.cfg", "Outra=x\r\nNomeComputador=CAIXA1\r\n");
    EXPECT_EQ(PegaNomeComputador(), "CAIXA1");
    gravaBytes(pastaCfg + "/tsl.cfg", "NomeComputador=\r\n");
    EXPECT_EQ(PegaNomeComputador(), daMaquina);
}

} // namespace
