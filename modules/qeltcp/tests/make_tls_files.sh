#!/bin/sh
# Makes the TLS files of the driver's tests in folder $1: a CA (ca.pem), a server
# certificate for the name qel.test signed by it (server.pem, server.key), a client
# certificate signed by it (client.pem, client.key), and a second CA that signed nothing
# (other-ca.pem).
set -e
dir=$1
cd "$dir"
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
  -subj /CN=qel-test-ca 2>/dev/null
openssl req -x509 -newkey rsa:2048 -nodes -keyout other-ca.key -out other-ca.pem -days 2 \
  -subj /CN=qel-other-ca 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr \
  -subj /CN=qel.test 2>/dev/null
printf 'subjectAltName=DNS:qel.test\n' > server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial \
  -out server.pem -days 2 -extfile server.ext 2>/dev/null
# A client certificate signed by the CA (client.pem, client.key), for servers that require one.
openssl req -newkey rsa:2048 -nodes -keyout client.key -out client.csr \
  -subj /CN=qel-test-client 2>/dev/null
printf 'extendedKeyUsage=clientAuth\n' > client.ext
openssl x509 -req -in client.csr -CA ca.pem -CAkey ca.key -CAcreateserial \
  -out client.pem -days 2 -extfile client.ext 2>/dev/null
