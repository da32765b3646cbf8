// A wallet built on the maintained sign client, for the session test. It pairs with the link
// given, approves the proposal with one account, pings the session, sends an event and deletes
// the session, printing one line per step.
import { createRequire } from "node:module";
import { pathToFileURL } from "node:url";

const modules = process.env.VORLET_NPM_PEERS + "/node_modules/";
const require = createRequire(pathToFileURL(modules));
const { SignClient } = require(modules + "@walletconnect/sign-client");

const [relayUrl, uri, account] = process.argv.slice(2);
const say = (line) => process.stdout.write(line + "\n");
const wallet = await SignClient.init({
    projectId: "vorlet-test-project",
    relayUrl,
    logger: "error",
    metadata: { name: "Test Wallet", description: "wallet for tests", url: "https://wallet.invalid", icons: [] },
});
wallet.on("session_proposal", async ({ id, params }) => {
    const required = params.requiredNamespaces.eip155 || { methods: [], events: [] };
    const { topic, acknowledged } = await wallet.approve({
        id,
        namespaces: { eip155: { accounts: ["eip155:1:" + account], methods: required.methods, events: required.events } },
    });
    await acknowledged();
    say("settled " + topic);
    await wallet.ping({ topic });
    say("pinged");
    await wallet.emit({ topic, chainId: "eip155:1", event: { name: "accountsChanged", data: [account] } });
    say("event sent");
    await wallet.disconnect({ topic, reason: { code: 6000, message: "User disconnected." } });
    say("deleted");
    setTimeout(() => process.exit(0), 500);
});
await wallet.pair({ uri });
say("paired");
setTimeout(() => { say("timeout"); process.exit(2); }, 40000);
