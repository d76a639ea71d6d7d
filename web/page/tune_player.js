// The tune on the page: an AudioContext whose one source is the tune's
// worklet (tune.worklet.js), and what the worklet reports.
export class TunePlayer {
  constructor({ onOrder, onPlaying, onError }) {
    this.context = new AudioContext()
    this.node = null
    this.ready = this.context.audioWorklet.addModule('tune.worklet.js').then(() => new Promise(resolve => {
      this.node = new AudioWorkletNode(this.context, 'korviltane-tune', {
        numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
      })
      this.node.port.onmessage = ({ data }) => {
        if (data.cmd === 'ready') resolve()
        else if (data.cmd === 'playing') onPlaying(data.sampleRate)
        else if (data.cmd === 'order') onOrder(data.order, data.frame / this.context.sampleRate, Boolean(data.ahead))
        else if (data.cmd === 'error') onError(data.what)
      }
      this.node.connect(this.context.destination)
    }))
  }

  // Plays `buffer` (an XM file) from its start; the worklet takes it over.
  play(buffer) { this.node.port.postMessage({ cmd: 'play', tune: buffer }, [buffer]) }
  stop() { if (this.node) this.node.port.postMessage({ cmd: 'stop' }) }
  pause() { if (this.node) this.node.port.postMessage({ cmd: 'pause' }) }
  unpause() { if (this.node) this.node.port.postMessage({ cmd: 'unpause' }) }
}
