#!/usr/bin/python3
# Mail as another program writes it, for the integration tests: Python's
# e-mail package makes one message per charset (UTF-8, Shift_JIS, EUC-JP,
# ISO-2022-JP) with a Japanese subject and text and a PDF attachment named
# in the new style (RFC 2231 in Content-Disposition), and one in the old
# style (an encoded word in the quotes of name= and filename=).
# usage: write_mail.py OUTDIR; prints "file<TAB>charset" per message.
import email.policy
import os
import sys
from email.header import Header
from email.message import EmailMessage
from email.mime.application import MIMEApplication
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText

outdir = sys.argv[1]
text = "日本語の本文です。\n二行目、ｶﾀｶﾅもあります。\n"
pdf = b"%PDF-1.4\x00\x01\x02binary\xff" * 10
for n, cs in enumerate(["utf-8", "shift_jis", "euc_jp", "iso-2022-jp"]):
    msg = EmailMessage(policy=email.policy.SMTP)
    msg["From"] = "送信者 <sender@example.jp>"
    msg["To"] = "taro@example.jp"
    msg["Subject"] = "件名 " + cs
    msg["Message-ID"] = "<py%d@example.jp>" % n
    body = text if cs != "iso-2022-jp" else text.replace("ｶﾀｶﾅ", "カタカナ")
    msg.set_content(body, charset=cs)
    msg.add_attachment(pdf, maintype="application", subtype="pdf", filename="報告書.pdf")
    path = os.path.join(outdir, "RCVpy%03d.tmp" % n)
    with open(path, "wb") as f:
        f.write(msg.as_bytes())
    print("%s\t%s" % (path, cs))

old = MIMEMultipart()
old["From"] = "sender@example.jp"
old["Subject"] = Header("古い形式", "iso-2022-jp").encode()
old["Message-ID"] = "<pyold@example.jp>"
old.attach(MIMEText("古い形式の本文\n", "plain", "iso-2022-jp"))
part = MIMEApplication(pdf, "pdf")
encoded = Header("報告書.pdf", "iso-2022-jp").encode()
part.add_header("Content-Disposition", "attachment", filename=encoded)
part.set_param("name", encoded)
old.attach(part)
path = os.path.join(outdir, "RCVpyold.tmp")
with open(path, "wb") as f:
    f.write(old.as_bytes().replace(b"\n", b"\r\n"))
print("%s\told" % path)
