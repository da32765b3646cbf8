// Answers one request of the interop tests with the maintained JavaScript packages.
// Usage: node peer.mjs '<json request>'; prints one JSON object.
import { createRequire } from "node:module";
import { pathToFileURL } from "node:url";

const modules = process.env.VORLET_NPM_PEERS + "/node_modules/";
const require = createRequire(pathToFileURL(modules));
const relayAuth = require(modules + "@walletconnect/relay-auth");
const utils = require(modules + "@walletconnect/utils");

const request = JSON.parse(process.argv[2]);
let answer = {};
switch (request.op) {
case "jwt": {
    const keyPair = relayAuth.generateKeyPair(Buffer.from(request.seed, "hex"));
    answer.jwt = await relayAuth.signJWT(request.sub, request.aud, request.ttl, keyPair, request.iat);
    answer.did = relayAuth.encodeIss(keyPair.publicKey);
    break;
}
case "seal":
    answer.encoded = utils.encrypt({ type: request.type, symKey: request.symKey, message: request.message,
                                     senderPublicKey: request.senderPublicKey, iv: request.iv });
    break;
case "open":
    answer.message = utils.decrypt({ symKey: request.symKey, encoded: request.encoded });
    break;
case "format":
    answer.message = utils.formatMessage(request.payload, request.iss);
    break;
case "derive":
    answer.symKey = utils.deriveSymKey(request.privateKey, request.publicKey);
    answer.topic = utils.hashKey(answer.symKey);
    break;
}
process.stdout.write(JSON.stringify(answer));
