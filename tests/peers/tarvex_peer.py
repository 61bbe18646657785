#!/usr/bin/python3
"""A stand-in for the maker's SOAP web service (IMsgs and IConU) over HTTPS.

Serves POSTs to .../tarvex.dll/soap/IMsgs and .../tarvex.dll/soap/IConU under any prefix, checks the
SOAPAction of each call, records every call (path, action, operation, parameters) and answers:
- VerificaConexao: the text given with --resposta;
- PegaMensagem: the message of the --mensagens JSON file (re-read on each call) with the lowest ID
  above AUltimoRegistro, or a nil return when there is none;
- LogConU: an empty answer.
GET /_recebidas answers the recorded calls as JSON. The chosen port is printed as JSON on stdout.
The server ends when its standard input closes.
"""
import argparse
import json
import ssl
import sys
import threading
import xml.etree.ElementTree as ET
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from xml.sax.saxutils import escape

ENV = "http://schemas.xmlsoap.org/soap/envelope/"
NS = {"IMsgs": "urn:untRegistroIntf-IMsgs", "IConU": "urn:untRegistroIntf-IConU"}
FIELDS = [("Software", "xsd:int"), ("Solucao", "xsd:string"), ("Arquivo", "NS3:TArquivo"),
          ("TipoAviso", "NS2:TTipoAviso"), ("Hint", "xsd:string"), ("Validade", "xsd:dateTime"),
          ("Prioridade", "xsd:string"), ("Versao", "xsd:string"), ("Cognitivo", "xsd:string"),
          ("Intervalo", "xsd:int"), ("UF", "xsd:string"), ("ID", "xsd:int"), ("UsaNFe", "xsd:string"),
          ("UsaNFCe", "xsd:string"), ("UsaNFS", "xsd:string"), ("UsaCF", "xsd:string"), ("CNPJ", "xsd:string")]

lock = threading.Lock()
received = []


def envelope(inner):
    return ('<?xml version="1.0" encoding="utf-8"?>'
            '<SOAP-ENV:Envelope xmlns:SOAP-ENV="%s" xmlns:xsd="http://www.w3.org/2001/XMLSchema" '
            'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" '
            'xmlns:SOAP-ENC="http://schemas.xmlsoap.org/soap/encoding/">'
            '<SOAP-ENV:Body SOAP-ENV:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/">%s'
            '</SOAP-ENV:Body></SOAP-ENV:Envelope>' % (ENV, inner)).encode("utf-8")


def fault(text):
    return envelope("<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>%s</faultstring>"
                    "</SOAP-ENV:Fault>" % escape(text))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body, ctype="text/xml; charset=utf-8"):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path == "/_recebidas":
            with lock:
                self.reply(200, json.dumps(received).encode(), "application/json")
        else:
            self.reply(404, b"")

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        service = self.path.rsplit("/", 1)[-1]
        if service not in NS or not self.path.endswith("tarvex.dll/soap/" + service):
            return self.reply(404, b"")
        try:
            root = ET.fromstring(body)
            call = root.find("{%s}Body" % ENV)[0]
        except Exception as e:  # not a SOAP envelope
            return self.reply(500, fault("bad envelope: %s" % e))
        ns, _, operation = call.tag[1:].partition("}")
        params = {child.tag.split("}")[-1]: (child.text or "") for child in call}
        action = self.headers.get("SOAPAction", "").strip('"')
        with lock:
            received.append({"path": self.path, "action": action, "operation": operation, "ns": ns,
                             "params": params})
        expected = NS[service] + "#" + ("LogConU" if service == "IConU" else operation)
        if ns != NS[service] or action != expected:
            return self.reply(500, fault("unexpected action %s for %s" % (action, operation)))
        if operation == "VerificaConexao":
            inner = '<return xsi:type="xsd:string">%s</return>' % escape(args.resposta)
        elif operation == "PegaMensagem":
            inner = self.message(int(params.get("AUltimoRegistro", "0") or 0))
        elif operation == "LogConU":
            inner = ""
        else:
            return self.reply(500, fault("unknown operation " + operation))
        self.reply(200, envelope('<NS1:%sResponse xmlns:NS1="%s" xmlns:NS2="urn:untRegistroIntf" '
                                 'xmlns:NS3="urn:untFuncoesGerais">%s</NS1:%sResponse>'
                                 % (operation, ns, inner, operation)))

    def message(self, last):
        messages = []
        if args.mensagens:
            with open(args.mensagens, encoding="utf-8") as f:
                messages = json.load(f)
        candidates = sorted((m for m in messages if int(m["ID"]) > last), key=lambda m: int(m["ID"]))
        if not candidates:
            return '<return xsi:nil="true"/>'
        m = candidates[0]
        parts = []
        for name, xtype in FIELDS:
            if name in m:
                parts.append('<%s xsi:type="%s">%s</%s>' % (name, xtype, escape(str(m[name])), name))
        return '<return xsi:type="NS2:TRetorno">%s</return>' % "".join(parts)


parser = argparse.ArgumentParser()
parser.add_argument("--cert", required=True)
parser.add_argument("--key", required=True)
parser.add_argument("--mensagens", default="")
parser.add_argument("--resposta", default="OK")
args = parser.parse_args()

server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(args.cert, args.key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(json.dumps({"https": server.server_address[1]}), flush=True)
threading.Thread(target=lambda: (sys.stdin.read(), server.shutdown()), daemon=True).start()
server.serve_forever()
