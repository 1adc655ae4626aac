// Drives KIVO HUB's SDK server as a lighting app does, one action per run, and prints what it
// saw, one line per fact:  node drive.js PORT VERSION ACTION
//   list      the controllers with their zones, LEDs and modes
//   paint     the K87 red (UpdateLEDs)
//   zone      the K87's first light bar blue (UpdateZoneLEDs), its Esc green (UpdateSingleLED)
//   mode      the K87's "Static" mode in one colour, green (UpdateMode)
//   profiles  the profile list
// VERSION "auto" negotiates; a number forces that protocol version.
const { Client } = require("openrgb-sdk");

const [port, version, action] = process.argv.slice(2);

async function k87(client) {
    const devices = await client.getAllControllerData();
    const found = devices.find((device) => device.name === "KIVO K87");
    if (!found)
        throw new Error("no KIVO K87 among " + devices.map((device) => device.name).join(", "));
    return found;
}

const actions = {
    async list(client) {
        for (const device of await client.getAllControllerData()) {
            console.log(`controller ${device.deviceId} ${device.name} | vendor ${device.vendor} | ` +
                        `location ${device.location} | type ${device.type} | leds ${device.leds.length} | ` +
                        `first led ${device.leds[0] && device.leds[0].name} | active ${device.activeMode} | ` +
                        `modes ${device.modes.map((mode) => mode.name).join(",")}`);
            for (const zone of device.zones)
                console.log(`zone ${device.name} | ${zone.name} | type ${zone.type} | leds ${zone.ledsCount}` +
                            (zone.matrix ? ` | matrix ${zone.matrix.height}x${zone.matrix.width}` : ""));
        }
    },
    async paint(client) {
        const device = await k87(client);
        client.updateLeds(device.deviceId, Array(device.leds.length).fill({ red: 255, green: 0, blue: 0 }));
        console.log(`painted ${device.leds.length} leds`);
    },
    async zone(client) {
        const device = await k87(client);
        const bar = 1; // the first light bar, after the keys
        client.updateZoneLeds(device.deviceId, bar, Array(device.zones[bar].ledsCount).fill({ red: 0, green: 0, blue: 255 }));
        client.updateSingleLed(device.deviceId, 0, { red: 0, green: 255, blue: 0 });
        console.log(`zone ${bar} and led 0 sent`);
    },
    async mode(client) {
        const device = await k87(client);
        await client.updateMode(device.deviceId, { name: "Static", colorMode: 2, colors: [{ red: 0, green: 255, blue: 0 }] });
        const after = await k87(client);
        console.log(`active ${after.modes[after.activeMode].name}`);
    },
    async profiles(client) {
        console.log(`profiles ${(await client.getProfileList()).join(",")}`);
    },
};

async function main() {
    const settings = version === "auto" ? {} : { forceProtocolVersion: Number(version) };
    const client = new Client("KIVO HUB test", Number(port), "127.0.0.1", settings);
    await client.connect();
    console.log(`protocol ${client.protocolVersion}`);
    await actions[action](client);
    // Writes are not answered: give the last one time to leave before the socket closes.
    await new Promise((resolve) => setTimeout(resolve, 200));
    await client.disconnect();
}

main().catch((error) => {
    console.log(`failed ${error && error.message}`);
    process.exit(1);
});
