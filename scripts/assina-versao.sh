#!/usr/bin/env bash
# Signs a client build for the self-update and puts it where the server hands it out.
#
#   scripts/assina-versao.sh --gera-chaves <chave-privada.pem> <VDesk_Cliente.pub>
#       makes a new Ed25519 key pair: the private key (PEM, mode 0600) stays with whoever signs
#       releases, off the servers and out of the repository; the public key (one line of Base64)
#       is installed beside every VDesk_Cliente.
#   scripts/assina-versao.sh <chave-privada.pem> <programa> <versao> <pasta do servidor>
#       copies the program to <pasta>/VDesk_Cliente.exe and writes <pasta>/VDesk_Cliente.exe.sig
#       (the version and the signature over the file name, the version and the program's SHA-512).
#       The version is the build the About box shows ("1.0.0.<n>"); clients take only a newer one.
set -euo pipefail

if [ "${1:-}" = "--gera-chaves" ]; then
  [ $# -eq 3 ] || { echo "uso: $0 --gera-chaves <chave-privada.pem> <publica.pub>" >&2; exit 2; }
  (umask 077 && openssl genpkey -algorithm ed25519 -out "$2")
  openssl pkey -in "$2" -pubout -outform DER | tail -c 32 | base64 -w0 > "$3"
  echo >> "$3"
  exit 0
fi

[ $# -eq 4 ] || { echo "uso: $0 <chave-privada.pem> <programa> <versao> <pasta do servidor>" >&2; exit 2; }
chave=$1 programa=$2 versao=$3 pasta=$4
[[ "$versao" =~ ^[0-9]+(\.[0-9]+)*$ ]] || { echo "versão inválida: $versao" >&2; exit 2; }
nome=VDesk_Cliente.exe

trabalho=$(mktemp -d)
trap 'rm -rf "$trabalho"' EXIT
sha=$(sha512sum "$programa" | cut -d' ' -f1)
printf 'VDesk-atualizacao-1\nArquivo=%s\nVersao=%s\nSHA512=%s\n' "$nome" "$versao" "$sha" > "$trabalho/texto"
openssl pkeyutl -sign -inkey "$chave" -rawin -in "$trabalho/texto" -out "$trabalho/assinatura"
cp "$programa" "$pasta/.$nome.novo"
mv -f "$pasta/.$nome.novo" "$pasta/$nome"
printf 'Versao=%s\nAssinatura=%s\n' "$versao" "$(base64 -w0 "$trabalho/assinatura")" > "$pasta/$nome.sig"
