// The tune's AudioWorklet: libopenmpt renders the XM straight into the
// output, looping, and every change of order goes to the page with the
// frame of the rendered stream where it starts. The page turns that frame
// into the moment it is heard (audible.js); the time the message takes to
// arrive does not matter.
//
// The output plays only some 40 ms of what is rendered, yet the show asks
// what will be heard up to some 50 ms on (a frame's way to the screen and
// half the gap to the next). So as each order starts, the next one is
// announced too, where the song's own timeline says it starts: its time
// less this order's, from libopenmpt, added to this order's frame. Its
// report when it is rendered then takes the announcement's place.
import createLibopenmpt from './libopenmpt.worklet.js'

// Rendered this many frames at a time, so that an order's start is known to
// within 16 frames (a third of a millisecond).
const STEP = 16
const BLOCK = 128 // frames per process() call

let mpt = null
const loaded = createLibopenmpt().then(m => { mpt = m })

class TuneProcessor extends AudioWorkletProcessor {
  constructor() {
    super()
    this.module = 0
    this.left = 0   // libopenmpt's output buffers, BLOCK floats each
    this.right = 0
    this.order = -1 // the order last reported
    this.upcoming = null // {order, frame}: the next order, announced
    this.paused = false
    this.port.onmessage = e => this.command(e.data)
    loaded.then(() => this.port.postMessage({ cmd: 'ready' }),
      () => this.port.postMessage({ cmd: 'error', what: 'libopenmpt' }))
  }

  command(message) {
    switch (message.cmd) {
      case 'play': this.load(message.tune); break
      case 'stop': this.unload(); break
      case 'pause': this.paused = true; break
      case 'unpause':
        this.paused = false
        if (this.upcoming) this.announce() // moved on by the pause
        break
    }
  }

  load(buffer) {
    this.unload()
    if (!mpt) return this.port.postMessage({ cmd: 'error', what: 'libopenmpt' })
    const bytes = new Uint8Array(buffer)
    const file = mpt._malloc(bytes.length)
    mpt.HEAPU8.set(bytes, file)
    this.module = mpt._openmpt_module_create_from_memory(file, bytes.length, 0, 0, 0)
    mpt._free(file) // the module keeps its own copy of what it needs
    if (!this.module) return this.port.postMessage({ cmd: 'error', what: 'tune' })
    mpt._openmpt_module_set_repeat_count(this.module, -1)
    if (!this.left) {
      this.left = mpt._malloc(4 * BLOCK)
      this.right = mpt._malloc(4 * BLOCK)
    }
    this.order = -1
    this.upcoming = null
    this.paused = false
    // Every report after this one is of the new tune: the port keeps order.
    this.port.postMessage({ cmd: 'playing', sampleRate })
  }

  unload() {
    if (this.module) mpt._openmpt_module_destroy(this.module)
    this.module = 0
  }

  // The order after `order`, which starts at `frame`, and the frame where it
  // starts by the song's timeline; null where that cannot be told (the
  // last order, an order the song never reaches, a jump back).
  nextOrder(order, frame) {
    const next = order + 1
    if (next >= mpt._openmpt_module_get_num_orders(this.module)) return null
    const from = mpt._openmpt_module_get_time_at_position(this.module, order, 0)
    const to = mpt._openmpt_module_get_time_at_position(this.module, next, 0)
    if (!(from >= 0 && to > from)) return null
    return { order: next, frame: frame + Math.round((to - from) * sampleRate) }
  }

  announce() {
    this.port.postMessage({ cmd: 'order', order: this.upcoming.order, frame: this.upcoming.frame, ahead: true })
  }

  process(inputs, outputs) {
    const [left, right] = outputs[0]
    if (this.module && this.paused && this.upcoming) this.upcoming.frame += left.length // it comes later by as much
    if (!this.module || this.paused) return true // silence
    const frames = Math.min(left.length, BLOCK)
    let done = 0
    while (done < frames) {
      const n = Math.min(STEP, frames - done)
      const got = mpt._openmpt_module_read_float_stereo(this.module, sampleRate, n, this.left + 4 * done, this.right + 4 * done)
      if (got === 0) break // a tune that loops never ends; an error leaves silence
      const order = mpt._openmpt_module_get_current_order(this.module)
      if (order !== this.order) {
        this.order = order
        // It started within the piece just rendered: its middle.
        const frame = currentFrame + done + got / 2
        this.port.postMessage({ cmd: 'order', order, frame })
        this.upcoming = this.nextOrder(order, frame)
        if (this.upcoming) this.announce()
      }
      done += got
    }
    left.set(mpt.HEAPF32.subarray(this.left / 4, this.left / 4 + done))
    right.set(mpt.HEAPF32.subarray(this.right / 4, this.right / 4 + done))
    return true
  }
}

registerProcessor('korviltane-tune', TuneProcessor)
