// Lists the KIVO keyboards with their zones and turns the first one red, as a lighting app
// would: node list_and_paint.js PORT [protocol version]
const { Client } = require("openrgb-sdk");

async function main() {
    const port = Number(process.argv[2] || 6742);
    const settings = process.argv[3] !== undefined ? { forceProtocolVersion: Number(process.argv[3]) } : {};
    const client = new Client("KIVO test client", port, "127.0.0.1", settings);
    await client.connect();
    console.log(`protocol ${client.protocolVersion}`);
    const devices = await client.getAllControllerData();
    for (const device of devices) {
        console.log(`controller ${device.deviceId}: ${device.name} | ${device.vendor} | ${device.location} | ` +
                    `${device.leds.length} LEDs | modes: ${device.modes.map((m) => m.name).join(", ")}`);
        for (const zone of device.zones)
            console.log(`  zone ${zone.name}: ${zone.ledsCount} LEDs` +
                        (zone.matrix ? `, matrix ${zone.matrix.height} x ${zone.matrix.width}` : ""));
    }
    const k87 = devices.find((device) => device.name === "KIVO K87");
    if (k87) {
        client.updateLeds(k87.deviceId, Array(k87.leds.length).fill({ red: 255, green: 0, blue: 0 }));
        console.log(`painted ${k87.name} red`);
    }
    await new Promise((resolve) => setTimeout(resolve, 300));
    await client.disconnect();
}

main().catch((error) => {
    console.error(`client failed: ${error}`);
    process.exit(1);
});
