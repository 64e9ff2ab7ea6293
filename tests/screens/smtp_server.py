# A mail server for one test: aiosmtpd on a port the system gives it (printed first, with this
# process's id), each message decoded by Python's own e-mail library into a folder of its own:
# envelope.txt, assunto.txt, texto.txt (and the text part's charset in charset.txt), and each
# attachment under its file name. It stops by itself after two minutes.
import asyncio
import email
import email.policy
import os
import sys

from aiosmtpd.smtp import SMTP

pasta = sys.argv[1]


class Guarda:
    def __init__(self):
        self.n = 0

    async def handle_DATA(self, server, session, envelope):
        self.n += 1
        destino = os.path.join(pasta, str(self.n))
        os.makedirs(destino + '.parcial')
        msg = email.message_from_bytes(envelope.original_content, policy=email.policy.default)
        escreve = lambda nome, dados: open(os.path.join(destino + '.parcial', nome), 'wb').write(dados)
        escreve('envelope.txt', (envelope.mail_from + '\n' + '\n'.join(envelope.rcpt_tos)).encode())
        escreve('assunto.txt', str(msg['subject']).encode())
        texto = msg.get_body(('plain',))
        escreve('texto.txt', texto.get_content().encode())
        escreve('charset.txt', (texto.get_content_charset() or '').encode())
        for anexo in msg.iter_attachments():
            escreve(anexo.get_filename(), anexo.get_content())
        os.rename(destino + '.parcial', destino)
        return '250 OK'


async def main():
    loop = asyncio.get_running_loop()
    guarda = Guarda()
    server = await loop.create_server(lambda: SMTP(guarda), '127.0.0.1', 0)
    print(server.sockets[0].getsockname()[1], os.getpid(), flush=True)
    await asyncio.sleep(120)


asyncio.run(main())
