// One show of the page for the sync test (tests/sync/web_show.sh): Debian's
// Chromium, not headless, on the X server and sound server the environment
// names, the page alone in an app window titled as the program's, Start
// clicked, ESC once the fourth part has been on screen for `hold` seconds.
// Writes the page's own account of its part changes to OUT.json.
// Usage: node web/test/sync_show.mjs URL PROFILE-DIR OUT.json [HOLD-SECONDS]
import fs from 'node:fs'
import { chromium } from 'playwright-core'

const [url, profile, out, hold = '1.5'] = process.argv.slice(2)
if (!url || !profile || !out) {
  console.error('usage: sync_show.mjs URL PROFILE-DIR OUT.json [HOLD-SECONDS]')
  process.exit(64)
}

const context = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: false,
  viewport: null, // the window's own size
  args: [`--app=${url}`, '--window-position=0,0', '--window-size=960,720', '--no-sandbox', '--disable-gpu',
    '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--disable-quic', '--autoplay-policy=no-user-gesture-required'],
})
let status = 1
try {
  const page = context.pages().find(p => p.url().startsWith(url)) ?? await context.waitForEvent('page')
  await page.waitForFunction(() => window.korviltane && korviltane.state === 'start', undefined, { timeout: 30000 })
  await page.click('#play')
  await page.waitForFunction(() => korviltane.state === 'end' || (korviltane.state === 'show' && korviltane.part === 3),
    undefined, { timeout: 300000, polling: 50 })
  await page.waitForTimeout(Number(hold) * 1000)
  await page.keyboard.press('Escape')
  await page.waitForFunction(() => korviltane.state === 'end', undefined, { timeout: 10000 })
  const account = await page.evaluate(() => ({ changes: korviltane.changes ?? null, audio: korviltane.audio ?? null }))
  fs.writeFileSync(out, JSON.stringify(account, null, 1))
  status = 0
} catch (e) {
  console.error(String(e))
} finally {
  await context.close()
}
process.exit(status)
