// The built page (web/dist) served on 127.0.0.1 and a browser for it, for
// the length of a test file: `served.server` and `served.browser` are there
// once the file's `before` has run, and closed after its tests.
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
  return served
}
