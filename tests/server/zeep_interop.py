#!/usr/bin/env python3
"""A SOAP client that no one here wrote (zeep) reads the service description
of velaris-server and calls initialize, getLoginMethod, login and
searchDeclaration. Usage: zeep_interop.py PATH_TO_VELARIS_SERVER"""
import os
import re
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

import zeep
import zeep.transports


def fail(text):
    print("FAIL:", text)
    sys.exit(1)


def main():
    server_bin = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="velaris-zeep-") as tmp:
        args = [server_bin, "--listen", "127.0.0.1:0", "--data-dir", tmp + "/data", "--seed-demo", "200"]
        env = dict(os.environ)
        if env.get("VELARIS_TEST_DB") == "postgres":  # scripts/with-postgres.sh
            args += ["--db", "postgres"]
            env["VELARIS_DB_SCHEMA"] = "zeep_%d" % os.getpid()
        proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
        try:
            out = ""
            port = None
            deadline = time.time() + 120
            while time.time() < deadline:
                line = proc.stdout.readline()
                if not line:
                    break
                out += line
                m = re.search(r"listening on http://127\.0\.0\.1:(\d+)", line)
                if m:
                    port = int(m.group(1))
                    break
            if not port:
                fail("server did not start: " + out + proc.stderr.read())
            with open(tmp + "/data/demo-passwords.txt", encoding="utf-8") as f:
                passwords = dict(re.findall(r"^  (\w+) +(\S+)$", f.read(), re.M))
            base = "http://127.0.0.1:%d/WSTest/services/WSInterface" % port

            client = zeep.Client(base + "?wsdl", transport=zeep.transports.Transport(timeout=30))
            svc = client.service
            if "<result>" not in svc.initialize():
                fail("initialize")
            if svc.getLoginMethod() != "0":
                fail("getLoginMethod")
            answer = ET.fromstring(svc.login(username="<params><username>inspector</username><password>%s</password></params>"
                                             % passwords["inspector"]))
            if answer.findtext("error_msg") not in ("", None) or not answer.findtext("user_id"):
                fail("login: " + ET.tostring(answer, encoding="unicode"))
            uid = answer.findtext("user_id")
            bad = ET.fromstring(svc.login(username="<params><username>inspector</username><password>x</password></params>"))
            if bad.findtext("error_msg") != "Неверное имя пользователя или пароль":
                fail("login with a wrong password")
            search = "<SEARCH><SRCH_TYPE>1</SRCH_TYPE><RESULT_TYPE>%d</RESULT_TYPE><CUR_TYPE>2</CUR_TYPE></SEARCH>"
            count = ET.fromstring(svc.searchDeclaration(srchXml=search % 2, paramsxml="<user_id>%s</user_id>" % uid))
            rows = ET.fromstring(svc.searchDeclaration(srchXml=search % 1, paramsxml="<user_id>%s</user_id>" % uid))
            declarations = rows.findall("DECLARATION")
            if int(count.findtext("count")) != len(declarations) or not declarations:
                fail("searchDeclaration: count %s, rows %d" % (count.findtext("count"), len(declarations)))
            if any(d.findtext("CODE_INSPECTION") != "101" for d in declarations):
                fail("searchDeclaration: another inspection in the rows")
            print("zeep interop: %d declarations found, count and rows agree" % len(declarations))
            client.transport.session.close()
        finally:
            proc.terminate()
            proc.wait(timeout=10)


if __name__ == "__main__":
    main()
