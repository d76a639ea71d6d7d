// Headless Chromium (Debian's) through playwright-core, with a fresh profile
// and nothing that phones home.
import { chromium } from 'playwright-core'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'

export const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
]

// `touch`: a phone's screen, touched rather than clicked.
export async function launch({ viewport = { width: 960, height: 720 }, touch = false } = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'korviltane-chromium-'))
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
    viewport,
    hasTouch: touch,
    isMobile: touch,
  })
  // Every request of the browser, pages and workers alike.
  const requests = []
  context.on('request', r => requests.push(r.url()))
  for (const p of context.pages()) await p.close()
  return {
    context,
    requests,
    // A fresh tab, with the script errors it raises.
    async newPage() {
      const page = await context.newPage()
      page.errors = []
      page.on('pageerror', e => page.errors.push(String(e)))
      return page
    },
    close: async () => {
      await context.close()
      fs.rmSync(profile, { recursive: true, force: true })
    },
  }
}

// Hands `bytes` to the page as a file dropped on it, through the same
// drop handler a person's drag and drop reaches.
export async function dropTune(page, bytes, name = 'korvil.xm') {
  await page.evaluate(async ({ b64, name }) => {
    const data = Uint8Array.from(atob(b64), c => c.charCodeAt(0))
    const transfer = new DataTransfer()
    transfer.items.add(new File([data], name))
    document.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }))
  }, { b64: Buffer.from(bytes).toString('base64'), name })
}

export const status = page => page.evaluate(() => ({
  state: korviltane.state,
  order: korviltane.order,
  part: korviltane.part,
  frames: korviltane.frames,
  parts: korviltane.parts,
}))

// The canvas as RGBA bytes, and what the show's last frame through its
// palette should look like on it.
export const canvasAndExpected = page => page.evaluate(() => {
  const canvas = document.getElementById('screen')
  const shown = canvas.getContext('2d').getImageData(0, 0, 320, 200).data
  const expected = korviltane.frameRgba()
  let differ = 0, lit = 0
  for (let i = 0; i < shown.length; i += 4) {
    if (shown[i] !== expected[i] || shown[i + 1] !== expected[i + 1] || shown[i + 2] !== expected[i + 2]) differ++
    if (shown[i] || shown[i + 1] || shown[i + 2]) lit++
  }
  return { differ, lit }
})
