// The built page (web/dist) served on 127.0.0.1 and a browser for it, for
// the length of a test file: `served.server` and `served.browser` are there
// once the file's `before` has run, and closed after its tests;
// `served.open()` gives a fresh tab on the page's start screen and
// `served.withPage()` one for the length of a test.
import { before, after } from 'node:test'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { serve } from './static_server.mjs'
import { launch } from './browser.mjs'

const dist = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../dist')

export function servedPage(browserOptions) {
  const served = {}
  before(async () => {
    served.server = await serve(dist)
    served.browser = await launch(browserOptions)
  })
  after(async () => {
    await served.browser.close()
    await served.server.close()
  })
  // `query` added to the page's address; `viewport` its size, if given.
  served.open = async ({ query = '', viewport } = {}) => {
    const page = await served.browser.newPage()
    if (viewport) await page.setViewportSize(viewport)
    await page.goto(served.server.url + query)
    await page.waitForFunction(() => window.korviltane && korviltane.state === 'start')
    return page
  }
  // `use(page)` with a fresh tab, closed after it whatever happens.
  served.withPage = async (options, use) => {
    const page = await served.open(options)
    try {
      return await use(page)
    } finally {
      await page.close()
    }
  }
  return served
}

// Waits until `fn` (run in the page, given `arg`) is true.
export const waitFor = (page, fn, arg, timeout = 20000) => page.waitForFunction(fn, arg, { timeout, polling: 50 })
